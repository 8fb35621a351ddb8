#pragma once
// The station's MSGID key "qrelay.key": 32 lower-case hex digits (16 random
// bytes), nothing else needed; bytes after them are not read. Made on the
// first run that gives a MSGID and kept from run to run, so the same message
// gets the same MSGID on every rerun, and nobody who has not read the file
// can choose a message whose MSGID equals another's.

#include "ground/siphash.h"

namespace tarnvel {

struct MsgidKey {
  SipKey key{};
  bool replaced = false;  // the file was there but held no key

  // Reads the key; a missing file, or one that does not begin with 32 hex
  // digits, gets a new random key, which is written and synced (with the
  // file's directory entry) before anything is made with it.
  static MsgidKey Load();
};

}  // namespace tarnvel
