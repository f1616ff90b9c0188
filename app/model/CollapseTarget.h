#pragma once

namespace bramblet {

// The side of a split that a collapse folds away.
enum class CollapseTarget { first, second };

} // namespace bramblet
