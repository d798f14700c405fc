#pragma once

// Starts the reader: environment, application object, main window, event loop.
// Returns the event loop's status.
int run_application(int argc, char *argv[]);
