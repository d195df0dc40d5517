// libFuzzer target: the gdk-pixbuf loader's entry points, fed any bytes in pieces of any lengths, must load or
// refuse them as the decoder does, never crash, hang or overrun.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <random>

#include "decoder/xqi_decoder.h"
#include "plugins/gdk-pixbuf/xqi_pixbuf_loader.h"

namespace {

// The first two bytes choose the piece lengths; the rest is the stream.
constexpr std::size_t kSplitBytes = 2;

// What the callbacks saw, reached through their user data pointer and compared with the decoder's
// result once loading ends.
struct Client {
    bool askNoSize = false;  // as gdk_pixbuf_get_file_info asks
    int toldWidth = 0;
    int toldHeight = 0;
    int prepared = 0;
    int width = 0;
    int height = 0;
};

void OnSize(gint* width, gint* height, gpointer data) {
    Client& client = *static_cast<Client*>(data);
    client.toldWidth = *width;
    client.toldHeight = *height;
    // The sizes are noted before this, so toldWidth still shows that the callback ran. Zeros ask
    // the loader for no pixels.
    if (client.askNoSize) *width = *height = 0;
}

void OnPrepared(GdkPixbuf* pixbuf, GdkPixbufAnimation* animation, gpointer data) {
    Client& client = *static_cast<Client*>(data);
    if (animation != nullptr) std::abort();
    ++client.prepared;
    client.width = gdk_pixbuf_get_width(pixbuf);
    client.height = gdk_pixbuf_get_height(pixbuf);
}

void OnUpdated(GdkPixbuf* pixbuf, int x, int y, int width, int height, gpointer) {
    // An update has to cover the whole pixbuf, not a band of rows.
    if (x != 0 || y != 0 || width != gdk_pixbuf_get_width(pixbuf) || height != gdk_pixbuf_get_height(pixbuf)) {
        std::abort();
    }
}

const GdkPixbufModule& Module() {
    static const GdkPixbufModule module = [] {
        GdkPixbufModule filled{};
        // The loader fills in its own entry points, so the calls go through the table as the
        // library's would.
        fill_vtable(&filled);
        return filled;
    }();
    return module;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kSplitBytes) return 0;
    const unsigned seed = data[0] | unsigned(data[1]) << 8;
    const std::span<const std::uint8_t> stream(data + kSplitBytes, size - kSplitBytes);
    Client client;
    client.askNoSize = seed % 16 == 15;

    // As GdkPixbufLoader calls them: after a failed piece, straight to stop_load.
    const GdkPixbufModule& module = Module();
    GError* error = nullptr;
    gpointer context = module.begin_load(OnSize, OnPrepared, OnUpdated, &client, &error);
    if (context == nullptr) std::abort();
    // A seed of 0 acts as 1 in this generator, so without the + 1 seeds 0 and 1 would give the
    // same lengths.
    std::minstd_rand lengths(seed + 1);
    // One seed in four allows pieces as long as the stream, the others at most 1 to 61 bytes. An
    // empty stream can make this 0, but then the loop below never divides by it.
    const std::size_t longest = seed % 4 == 0 ? stream.size() : 1 + seed % 61;
    bool fed = true;
    for (std::size_t at = 0; at < stream.size() && fed;) {
        // At least 1 byte, so the loop advances, and never past the end: with 5 bytes left, a draw
        // of 9 becomes 5.
        const std::size_t length = std::min<std::size_t>(1 + lengths() % longest, stream.size() - at);
        fed = module.load_increment(context, stream.data() + at, guint(length), &error);
        if (!fed && error == nullptr) std::abort();
        at += length;
    }
    // stop_load comes before the && so that it runs after a failed piece too. It then gets no
    // error pointer, as `error` is already set and a GError must not be written over another.
    const bool loaded = module.stop_load(context, fed ? &error : nullptr) && fed;
    if (!loaded && error == nullptr) std::abort();

    const ruvelo::Result<ruvelo::DecodedXqi> decoded = ruvelo::DecodeXqi(stream);
    // A stream refused before its size was told leaves toldWidth at 0 and is judged by the
    // decoder's verdict below.
    if (client.askNoSize && client.toldWidth > 0) {
        if (loaded || client.prepared != 0) std::abort();
    } else if (loaded != decoded.Ok()) {
        std::abort();
    } else if (loaded) {
        if (client.prepared != 1 || client.width != decoded->planes.width || client.height != decoded->planes.height ||
            client.toldWidth != client.width || client.toldHeight != client.height) {
            std::abort();
        }
    } else if (error->domain == GDK_PIXBUF_ERROR && error->code == GDK_PIXBUF_ERROR_CORRUPT_IMAGE &&
               decoded.Error() != error->message) {
        // Only corrupt-image errors have to match the decoder's message; other codes may word
        // theirs differently.
        std::abort();
    }
    if (error != nullptr) g_error_free(error);
    return 0;
}
