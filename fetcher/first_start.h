#pragma once
#include <string>

class Frm_POP3_Conn;

// Before start-up: when tolvik.ini is missing or holds no time the trigger can match, offers to
// open Tolvik Setup and waits for it, so that start-up goes on with what it saved.
void Offer_Setup_Without_Time(Frm_POP3_Conn& window, const std::string& setup_program);
