#pragma once

// The program's whole run: the application object, one process per session, start-up, the main
// window and the event loop. The program runs it with the live services; a test build of the
// same program runs it with a service replaced.

#include "app/Application.h"

#include <functional>

namespace tandril {

class SingleInstance;

// Returns the process's exit code. `services` is called once the application object exists.
int runTandril(int argc, char* argv[], const std::function<Application::Services()>& services);

// Later starts reach `application` through `instance`: its main window comes forward, or, while
// it quits, what the quit waits for (and the later start waits for it to end).
void serveOtherStarts(SingleInstance& instance, Application& application);

} // namespace tandril
