// The texts of start-up's error boxes, in Greek as the user reads them.
#pragma once

#include <string_view>

namespace startup::messages {

// Caption of every error box (no version in it).
inline constexpr std::string_view errorBoxCaption = "Εγκατάσταση Tirvalen Lab";
// The program's own path cannot be had, so it cannot relaunch itself.
inline constexpr std::string_view programNotFound = "Δεν βρέθηκε το πρόγραμμα εγκατάστασης.";
// The relaunch failed, the user declined the prompt, or an elevated process
// still fails the privilege test.
inline constexpr std::string_view approvalNeeded = "Η εγκατάσταση στο Program Files χρειάζεται έγκριση διαχειριστή.";
// The build carries no real payload; sends the user to the build that does.
inline constexpr std::string_view packageMissing =
    "Λείπει το πακέτο εγκατάστασης. Χρησιμοποίησε το TirvalenLab-Setup.exe που φτιάχνει το pack.py.";

}  // namespace startup::messages
