#include "platform/x_client.h"

#include <X11/extensions/XRes.h>

pid_t X_Client_Process(Display* display, Window window) {
  XResClientIdSpec query{window, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  pid_t pid = 0;
  if (XResQueryClientIds(display, 1, &query, &count, &ids) == Success) {
    // An id that carries no pid yields -1, so the search goes on past it.
    for (long i = 0; i < count && pid <= 0; ++i) pid = XResGetClientPid(&ids[i]);
    XResClientIdsDestroy(count, ids);
  }
  return pid;
}
