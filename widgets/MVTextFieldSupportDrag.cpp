/*
 * A read-only line edit showing a file-system path that takes a local file or folder dropped on
 * it. A drop is validated by locationFromMimeData in every drag event; dropEvent then hands the
 * path to acceptDroppedLocation, which shows it, acts by tag_ and emits locationDropped.
 * folderSizeForURL separately sums the sizes of the regular files under a folder.
 */
#include "widgets/MVTextFieldSupportDrag.h"

#include "session/MVHelperKeys.h"
#include "session/MVNotifications.h"

#include "platform/NotificationCenter.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPalette>
#include <QUrl>

#include <system_error>

MVTextFieldSupportDrag::MVTextFieldSupportDrag(QWidget* parent)
    : QLineEdit(parent), defaults_(&platform::UserDefaults::standard()) {
    setReadOnly(true);
    setAcceptDrops(true);
    // A field that takes no typing is drawn on the window's ground, not as an entry box.
    QPalette look = palette();
    // All three groups are set, so the field keeps this look when the window is inactive or the
    // field is disabled.
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        look.setColor(group, QPalette::Base, look.color(group, QPalette::Window));
    }
    setPalette(look);
}

void MVTextFieldSupportDrag::setUrl(const std::optional<std::filesystem::path>& url) {
    url_ = url;
    // An empty optional clears the text.
    setText(url ? QString::fromStdString(url->string()) : QString());
}

std::optional<std::filesystem::path> MVTextFieldSupportDrag::locationFromMimeData(
    const QMimeData* data) {
    if (data == nullptr || !data->hasUrls()) return std::nullopt;
    const QList<QUrl> urls = data->urls();
    // Only the first URL is used: a drag of several files takes the first, and a non-local first
    // URL rejects the drag.
    if (urls.isEmpty() || !urls.first().isLocalFile()) return std::nullopt;
    const QString path = urls.first().toLocalFile();
    if (path.isEmpty()) return std::nullopt;
    return std::filesystem::path(path.toStdString());
}

void MVTextFieldSupportDrag::acceptDroppedLocation(const std::filesystem::path& location) {
    setUrl(location);
    // The source tag posts a notification with no user info. The destination tag stores the path
    // under its default and synchronizes at once. Any other tag only updates the text and emits
    // the signal.
    if (tag_ == kSourceFolderTag) {
        platform::NotificationCenter::defaultCenter().post(MVSourceURLChanged);
    } else if (tag_ == kDestinationFolderTag) {
        defaults_->setString(MVHelper::Default_DestinationFolder(), location.string());
        defaults_->synchronize();
    }
    emit locationDropped();
}

void MVTextFieldSupportDrag::dragEnterEvent(QDragEnterEvent* event) {
    if (locationFromMimeData(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void MVTextFieldSupportDrag::dragMoveEvent(QDragMoveEvent* event) {
    // The test is repeated on each move, so the drag stays accepted as the cursor moves within the
    // field.
    if (locationFromMimeData(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void MVTextFieldSupportDrag::dropEvent(QDropEvent* event) {
    // The data is read again at drop time, and nothing changes unless it still holds a local path.
    const auto location = locationFromMimeData(event->mimeData());
    if (!location) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    acceptDroppedLocation(*location);
}

std::uint64_t folderSizeForURL(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code error;
    // Unreadable directories are skipped instead of ending the walk. Directory links are not
    // followed, as follow_directory_symlink is not set. A folder that cannot be opened gives 0.
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        error);
    if (error) return 0;
    std::uint64_t total = 0;
    for (const fs::recursive_directory_iterator end; it != end; it.increment(error)) {
        if (error) {
            // An entry that cannot be read: skip it and go on with the next.
            error.clear();
            continue;
        }
        std::error_code statError;
        // is_regular_file follows links, so the is_symlink test is what keeps links to files out
        // of the total.
        if (!it->is_regular_file(statError) || it->is_symlink(statError)) continue;
        const auto size = it->file_size(statError);
        // A file whose size cannot be read adds nothing.
        if (!statError) total += size;
    }
    return total;
}
