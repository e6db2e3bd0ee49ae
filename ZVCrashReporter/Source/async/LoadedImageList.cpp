/*
 * Gives crash-time readers a view of the lock-free loaded-image list and builds each report's
 * image set. A reader raises the shared readers count, walks the atomic next links with a cursor
 * of its own, and lowers the count when done. zvcrash_collect_images reads the dynamic linker's
 * debug record and walks its link map with checked reads. It reuses the listed image with the same
 * load bias, or opens the image into the caller's pool. When the record is unreadable or not
 * consistent, it uses the list alone. The two setters store, at enable, the record's address and
 * the executable path that this walk uses.
 */
#include "ZVCrashReporter/Source/async/LoadedImageList.h"

#include <link.h>

// Calls must pair: a true left unmatched keeps writers from freeing nodes, and an extra false lets
// them free a node still being read.
void loaded_image_list_set_reading(loaded_image_list* list, bool reading) {
    if (reading) {
        list->body->readers.fetch_add(1, std::memory_order_seq_cst);
    } else {
        list->body->readers.fetch_sub(1, std::memory_order_seq_cst);
    }
}

// The cursor is stored even at the end, so after a null return cursor->node is null and the next
// call starts again from head.
loaded_image* loaded_image_list_next(loaded_image_list* list, loaded_image_list_cursor* cursor) {
    image_list_node* node = cursor->node == nullptr
                                ? list->body->head.load(std::memory_order_acquire)
                                : cursor->node->next.load(std::memory_order_acquire);
    cursor->node = node;
    return node != nullptr ? node->image : nullptr;
}

// A linear scan in list order; if ranges overlap, the image listed first wins.
loaded_image* loaded_image_list_find_containing(loaded_image_list* list, uint64_t address) {
    loaded_image_list_cursor cursor{nullptr};
    for (loaded_image* image = loaded_image_list_next(list, &cursor); image != nullptr;
         image = loaded_image_list_next(list, &cursor)) {
        if (elf_image_contains_address(&image->image, address)) return image;
    }
    return nullptr;
}

namespace {

// 0 means no record was set, and the walk reads _r_debug instead.
std::atomic<uint64_t> g_link_map_record{0};
// Written once before any reader may look (a release store of the flag after it).
char g_executable_path[ZVCRASH_PATH_MAX];
std::atomic<bool> g_executable_path_set{false};

// Copies list images in list order until out is full; any images past capacity are left out
// without notice.
size_t list_alone(loaded_image_list* list, const elf_image** out, size_t capacity) {
    size_t count = 0;
    loaded_image_list_cursor cursor{nullptr};
    for (loaded_image* image = loaded_image_list_next(list, &cursor);
         image != nullptr && count < capacity; image = loaded_image_list_next(list, &cursor)) {
        out[count++] = &image->image;
    }
    return count;
}

// Compares the link map's l_addr with each record's bias; the first exact match is returned.
const elf_image* listed_with_bias(loaded_image_list* list, uint64_t bias) {
    loaded_image_list_cursor cursor{nullptr};
    for (loaded_image* image = loaded_image_list_next(list, &cursor); image != nullptr;
         image = loaded_image_list_next(list, &cursor)) {
        if (image->image.bias == bias) return &image->image;
    }
    return nullptr;
}

}  // namespace

size_t zvcrash_collect_images(loaded_image_list* list, zvcrash_image_pool* pool,
                              const elf_image** out, size_t capacity) {
    const zvcrash_task_t task = list->task;
    uint64_t record = g_link_map_record.load(std::memory_order_relaxed);
    if (record == 0) record = reinterpret_cast<uint64_t>(&_r_debug);
    // Copied with a checked read, so a damaged or unmapped record gives an error code instead of a
    // fault.
    r_debug debug;
    // Outside RT_CONSISTENT the chain may be half-linked, so it is not walked.
    if (zvcrash_async_task_memcpy(task, record, 0, &debug, sizeof debug) != 0 ||
        debug.r_state != r_debug::RT_CONSISTENT || debug.r_map == nullptr) {
        return list_alone(list, out, capacity);
    }
    size_t count = 0;
    size_t pooled = 0;
    uint64_t at = reinterpret_cast<uint64_t>(debug.r_map);
    // The bound stops a cyclic or runaway chain; the walk also ends at a null l_next or when out
    // is full.
    for (size_t i = 0; i < ZVCRASH_MAX_LINK_MAP && at != 0 && count < capacity; ++i) {
        link_map entry;
        if (zvcrash_async_task_memcpy(task, at, 0, &entry, sizeof entry) != 0) {
            // A read failure after some entries keeps the partial result; only a failure on the
            // first entry falls back to the list.
            return count > 0 ? count : list_alone(list, out, capacity);
        }
        // The next link is taken before this entry is handled, so an entry that is neither listed
        // nor opened is simply skipped.
        at = reinterpret_cast<uint64_t>(entry.l_next);
        if (const elf_image* listed = listed_with_bias(list, entry.l_addr)) {
            out[count++] = listed;
        } else if (pool != nullptr && pooled < pool->capacity &&
                   elf_image_open_at(&pool->slots[pooled], task,
                                     i == 0 && g_executable_path_set.load(std::memory_order_acquire)
                                         ? g_executable_path
                                         : entry.l_name,
                                     entry.l_addr) == 0) {
            // pooled advances only on a successful open, so a failed open leaves its slot free for
            // the next entry.
            out[count++] = &pool->slots[pooled++];
        }
    }
    return count;
}

void zvcrash_set_link_map_record(uint64_t address) {
    g_link_map_record.store(address, std::memory_order_relaxed);
}

void zvcrash_set_executable_path(const char* path) {
    // The first non-empty path claims the flag, and later calls are ignored. A null or empty path
    // claims nothing.
    static std::atomic_flag claimed = ATOMIC_FLAG_INIT;
    if (path == nullptr || *path == '\0' || claimed.test_and_set()) return;
    size_t n = 0;
    // At most sizeof - 1 bytes are copied, so a 600-byte path keeps its first 511 bytes plus the
    // NUL.
    for (; n + 1 < sizeof g_executable_path && path[n] != '\0'; ++n) g_executable_path[n] = path[n];
    g_executable_path[n] = '\0';
    // Release after the copy pairs with the acquire load in zvcrash_collect_images, so a reader
    // that sees the flag also sees the whole string.
    g_executable_path_set.store(true, std::memory_order_release);
}
