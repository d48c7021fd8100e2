#pragma once
#include <functional>
#include <string>

#include "fetcher/run_report.h"

// What the tray and the first start see of tolvik's window: its delivery runs and the settings
// it reads.
class DeliveryWindow {
 public:
  // The title of tolvik's message boxes that have none of their own.
  static constexpr const char* Program_Title = "Tolvik";

  virtual ~DeliveryWindow() = default;

  // Copies tolvik.ini into the window's settings fields, as at start-up.
  virtual void Read_Settings() = 0;
  // Hands [mail] TLS and CAFILE and the port, as Read_Settings read them, to the socket for the
  // sessions to come, and takes [mail] AUTH for them. False, after a box, when no session could
  // be what they ask for; the earlier ones then stay.
  virtual bool Read_Security_Settings() = 0;
  virtual const std::string& Settings_File() const = 0;
  // The scheduled time as the settings give it ("7:05 AM"); "" when they name no time the
  // trigger can match.
  virtual const std::string& Scheduled_Time() const = 0;
  bool Has_Scheduled_Time() const { return !Scheduled_Time().empty(); }
  // [mail] NEWONLY and [cl] READABLE, as Read_Settings read them.
  virtual bool New_Only() const = 0;
  virtual bool Readable() const = 0;

  // Starts the delivery run the trigger starts at its minute. False, and nothing changes, while
  // a run is under way.
  virtual bool Deliver_Now() = 0;
  virtual bool Run_Under_Way() const = 0;
  // Called at the end of every run, a no-mail one too, with what it came to.
  virtual void Set_Run_Observer(std::function<void(const RunReport&)> observer) = 0;
  // Closes the window, which ends a run under way and tolvik.
  virtual void Quit() = 0;
};
