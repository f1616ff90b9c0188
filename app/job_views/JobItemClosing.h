#pragma once

namespace bramblet {

// The two ways a person closes an open item.
enum class JobItemClosing { reject, dismiss };

} // namespace bramblet
