#pragma once
#include <functional>
#include <string>

class DeliveryWindow;

// Before start-up: when tolvik.ini is missing or holds no valid time, asks whether to open
// Tolvik Setup (`user_agrees`), runs it to its end (`run_setup`) and reads the settings again,
// so that start-up goes on with what it saved.
void Offer_Setup_Without_Time(DeliveryWindow& window, const std::function<bool()>& user_agrees,
                              const std::function<void()>& run_setup);

// The same with a question box and `setup_program`, waited for.
void Offer_Setup_Without_Time(DeliveryWindow& window, const std::string& setup_program);
