#include "utility.h"

#include <fcntl.h>
#include <unistd.h>

#include "file_io.h"
#include "native_path.h"

void Center_Form(Form& window) {
  window.Set_Top(static_cast<float>(window.Screen_Height() * 0.85 / 2 - window.Height() / 2));
  window.Set_Left(static_cast<float>(window.Screen_Width() / 2 - window.Width() / 2));
}

void Park_Form(Form& window) {
  window.Set_Left(static_cast<float>(window.Screen_Width() - window.Width()));
  window.Set_Top(static_cast<float>((window.Screen_Height() - window.Height()) / 2000));
}

void Pause(double seconds, Clock& clock) {
  const bool never = false;
  Pause_Unless(seconds, clock, never);
}

bool Pause_Unless(double seconds, Clock& clock, const bool& ended) {
  const double start = clock.Monotonic_Seconds();
  for (;;) {
    const double elapsed = clock.Monotonic_Seconds() - start;
    if (elapsed >= seconds) return true;
    clock.Dispatch_Events(seconds - elapsed);
    if (ended) return false;
  }
}

bool Save_Text(const TextBox& box, const std::string& path, MessageBoxes& boxes) {
  const int fd = open(Native_Path(path).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  bool saved = fd >= 0 && Write_All(fd, box.Text) && Write_All(fd, "\r\n");
  if (fd >= 0 && close(fd) != 0) saved = false;
  if (!saved) boxes.Show("There was an error saving the file..", "Error", BoxIcon::None);
  return saved;
}
