/* A Windows stand-in for CyberLoad, run under Wine by the tests: one window titled " CyberLoad"
 * that logs what reaches it and closes on Alt+F4 or when asked to. It writes its log, one line
 * per event and flushed at once, to the file named by CYBERLOAD_WIN32_LOG:
 *   started
 *   file <name>                  each message file in local_files\user_files\ beside it
 *   shown <nCmdShow>             once its window is shown, as it was asked to show it
 *   keydown <vk> / syskeydown <vk> / char <code>   in decimal, as Windows gives them
 *   close                        on WM_CLOSE (Alt+F4 comes as a WM_SYSKEYDOWN of VK_F4 first)
 *   ended
 */
#include <stdio.h>
#include <stdlib.h>
#include <windows.h>

static FILE* log_file;

static void log_line(const char* format, unsigned long value, const char* text) {
  if (!log_file) return;
  if (text) fprintf(log_file, format, text);
  else fprintf(log_file, format, value);
  fputc('\n', log_file);
  fflush(log_file);
}

/* The message files as the handheld's side would find them. */
static void log_message_files(void) {
  char folder[MAX_PATH], pattern[MAX_PATH + 32];
  DWORD length = GetModuleFileNameA(NULL, folder, MAX_PATH);
  while (length > 0 && folder[length - 1] != '\\') --length;
  folder[length] = '\0';
  snprintf(pattern, sizeof pattern, "%slocal_files\\user_files\\*.txt", folder);
  WIN32_FIND_DATAA found;
  HANDLE search = FindFirstFileA(pattern, &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do log_line("file %s", 0, found.cFileName);
  while (FindNextFileA(search, &found));
  FindClose(search);
}

static LRESULT CALLBACK window_procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
  switch (message) {
    case WM_KEYDOWN: log_line("keydown %lu", (unsigned long)w, NULL); break;
    case WM_SYSKEYDOWN: log_line("syskeydown %lu", (unsigned long)w, NULL); break;
    case WM_CHAR: log_line("char %lu", (unsigned long)w, NULL); break;
    case WM_CLOSE: log_line("close", 0, NULL); break;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: break;
  }
  return DefWindowProcA(window, message, w, l);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show) {
  (void)previous;
  (void)command_line;
  const char* path = getenv("CYBERLOAD_WIN32_LOG");
  if (path) log_file = fopen(path, "a");
  log_line("started", 0, NULL);
  log_message_files();

  WNDCLASSA window_class = {0};
  window_class.lpfnWndProc = window_procedure;
  window_class.hInstance = instance;
  window_class.lpszClassName = "CyberLoadStandIn";
  window_class.hCursor = LoadCursor(NULL, IDC_ARROW);
  window_class.hbrBackground = (HBRUSH)(COLOR_WINDOW + 1);
  RegisterClassA(&window_class);
  HWND window = CreateWindowA("CyberLoadStandIn", " CyberLoad", WS_OVERLAPPEDWINDOW, 20, 20, 320, 200, NULL, NULL,
                              instance, NULL);
  if (!window) return 1;
  ShowWindow(window, show);
  UpdateWindow(window);
  log_line("shown %lu", (unsigned long)show, NULL);

  MSG message;
  while (GetMessageA(&message, NULL, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  log_line("ended", 0, NULL);
  if (log_file) fclose(log_file);
  return 0;
}
