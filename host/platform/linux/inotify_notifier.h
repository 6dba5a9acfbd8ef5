#pragma once

#include <memory>
#include <system_error>

#include "platform/file_change_notifier.h"

namespace vantle {

/// The Linux notifier: one inotify instance, one watch per added directory. Symbolic links are
/// not followed; events of a directory about itself are not reported (its parent reports them).
std::unique_ptr<FileChangeNotifier> createInotifyNotifier(std::error_code& err);

}  // namespace vantle
