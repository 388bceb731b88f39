#pragma once
// The icons of the program's forms live in a static part; whoever shows a
// form registers them once.
void initUiResources();
