#include "profile/site_profile.h"
