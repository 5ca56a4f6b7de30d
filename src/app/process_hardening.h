#pragma once
// Keeps the secrets a program holds (PINs, seeds, HMAC keys) out of core dumps: both programs call
// DisableCoreDumps once, first thing in main.
namespace zentrova {

// RLIMIT_CORE 0 (no core file) and PR_SET_DUMPABLE 0 (no core piped to a handler either, and no
// ptrace attach by other processes of the user). True when both took effect.
bool DisableCoreDumps();

}  // namespace zentrova
