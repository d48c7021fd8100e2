#pragma once
#include <sys/types.h>

#include <X11/Xlib.h>

// The process of the local X client that made `window`, as the X server knows it (its X-Resource
// extension); 0 when the server does not say.
pid_t X_Client_Process(Display* display, Window window);
