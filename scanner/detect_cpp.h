// The pre-scan of a "c" file: does it hold a C++ word, so that the C++
// parser reads it?
#pragma once

// 1 when the file open in the token reader holds class, operator, template or
// virtual as a word token, else 0. Switches on tok_sharp_mode and
// tok_scope_mode, which stay on; the reader is rewound to the start either
// way.
int detect_cpp();
