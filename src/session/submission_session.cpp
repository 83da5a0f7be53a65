#include "session/submission_session.h"
