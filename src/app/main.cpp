// pomwix: the desktop window. Everything lives in the pomwix_app library.
#include "app/application.h"

int main(int argc, char** argv) { return pomwix::app::runApplication(argc, argv); }
