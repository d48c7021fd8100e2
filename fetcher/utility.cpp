#include "fetcher/utility.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/file_io.h"
#include "platform/native_path.h"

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

namespace {

// The file opened for replacing its contents, or -1. Another local user who can write the
// message folder may have planted a link (to the user's own files) or a FIFO (to hang the
// program) under the name: a link is not followed, nothing blocks, and only a regular file is
// written, emptied only once it is known to be one. The mail is the user's alone: 0600.
int Open_Regular_File(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat info {};
  const bool regular = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
  if (!regular || ((info.st_mode & 077) != 0 && fchmod(fd, 0600) != 0) || ftruncate(fd, 0) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

bool Save_Text(const std::string& text, const std::string& path, MessageBoxes& boxes) {
  const int fd = Open_Regular_File(Native_Path(path));
  bool saved = fd >= 0 && Write_All(fd, text) && Write_All(fd, "\r\n");
  if (fd >= 0 && close(fd) != 0) saved = false;
  if (!saved) boxes.Show("There was an error saving the file..", "Error", BoxIcon::None);
  return saved;
}
