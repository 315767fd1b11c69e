// What a message box shows and what the user answered, without the box:
// headless code asks its window through these.
#pragma once

namespace zc {

enum class TMsgIcon { None, Information, Warning, Error, Question };
enum class TMsgButtons { Ok, OkCancel, YesNo, YesNoCancel };
enum class TMsgResult { Ok, Cancel, Yes, No };

}  // namespace zc
