/* SPDX-License-Identifier: MIT */
// Text between the transport and the wide Windows functions: every name a host
// passes (a disc file, a trace file, the settings in the environment) is
// UTF-8, and every message built from the system's words is UTF-8 too,
// whatever the ANSI code page. The simulator, the trace and the environment
// reading all convert here, and nowhere else.
#pragma once

#include <string>
#include <string_view>

namespace dervo::win32 {

// `utf8` as UTF-16 for CreateFileW and its kin; false when it is not UTF-8
// (nothing else is guessed: the bytes of another code page are refused).
bool Utf8ToWide(std::string_view utf8, std::wstring& wide);
// A name or a text the system gave, as UTF-8; false when it holds a lone
// surrogate, which UTF-8 cannot carry.
bool WideToUtf8(std::wstring_view wide, std::string& utf8);
// The system's words for the error `code` as one line of UTF-8, with the
// number: "The system cannot find the path specified (error 3)"; the number
// alone when the system has no words for it.
std::string SystemMessage(unsigned long code);

}  // namespace dervo::win32
