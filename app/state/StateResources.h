#pragma once

// The files the state area carries inside the program (release notes, the sample project). A
// static library's resources must be registered by hand before the first read.

namespace bramblet {

void initStateResources();

} // namespace bramblet
