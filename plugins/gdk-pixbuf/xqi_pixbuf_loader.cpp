/*
 * Gathers an XQI stream piece by piece for gdk-pixbuf and decodes it in one go when the loader is
 * closed. A context on the heap lives from the begin call to the stop call, which frees it. In
 * between, each increment appends to its buffer, and once the size header is complete the client
 * is told the size and the decoding scale is chosen. The first failure is kept in the context and
 * handed to gdk-pixbuf as a GError.
 */
#include "plugins/gdk-pixbuf/xqi_pixbuf_loader.h"

#include <algorithm>
#include <cstdint>
#include <new>
#include <string>
#include <vector>

#include "decoder/xqi_decoder.h"
#include "decoder/ycbcr_to_rgb.h"

namespace ruvelo {
namespace {

// An empty message means that nothing has failed yet, so each failure needs a text of its own.
struct LoadFailure {
    GdkPixbufError code = GDK_PIXBUF_ERROR_FAILED;
    std::string message;
};

class Load {
public:
    Load(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared, GdkPixbufModuleUpdatedFunc updated,
         gpointer client)
        : size_(size), prepared_(prepared), updated_(updated), client_(client) {}

    // False once the load has failed; failure_ says why.
    bool Add(const guchar* bytes, std::size_t count) {
        if (!failure_.message.empty()) return false;
        if (!wanted_) return true;
        // Subtracting keeps the test from overflowing: the buffer never holds more than the limit,
        // so the difference cannot go below zero.
        if (count > kLargestXqiFile - stream_.size()) {
            return Fail(GDK_PIXBUF_ERROR_CORRUPT_IMAGE,
                        "more than " + std::to_string(kLargestXqiFile) + " bytes, larger than any XQI stream");
        }
        // Grown by hand so that the capacity never passes the largest stream.
        const std::size_t needed = stream_.size() + count;
        // Doubling keeps the copying low over many small pieces: at a capacity of 65536, a need of
        // 70000 reserves 131072 unless the limit is lower.
        if (needed > stream_.capacity()) {
            stream_.reserve(std::size_t(std::min<std::uintmax_t>(
                std::max(needed, 2 * stream_.capacity()), kLargestXqiFile)));
        }
        stream_.insert(stream_.end(), bytes, bytes + count);
        // The header may arrive split over several calls, so the test is on the gathered total;
        // the flag keeps the client from being told twice.
        if (!sizeTold_ && stream_.size() >= kXqiSizeHeaderBytes) return TellSize();
        return true;
    }

    bool Finish() {
        if (!failure_.message.empty()) return false;
        if (!wanted_) return Fail(GDK_PIXBUF_ERROR_FAILED, "loading stopped: no picture size asked for");
        const Result<DecodedXqi> decoded = DecodeXqi(stream_, scale_);
        // Swapping with an empty vector gives the memory back, which clear() would not, before the
        // pixbuf is allocated.
        std::vector<std::uint8_t>().swap(stream_);
        if (!decoded.Ok()) return Fail(GDK_PIXBUF_ERROR_CORRUPT_IMAGE, decoded.Error());
        const DecodedPlanes& planes = decoded->planes;
        const int width = planes.width;
        const int height = planes.height;
        GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
        if (pixbuf == nullptr) {
            return Fail(GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for a " + std::to_string(width) +
                                                                  " x " + std::to_string(height) + " picture");
        }
        // The rows of a pixbuf may be padded, so the conversion gets its row stride instead of
        // three times the width.
        ConvertToRgb(planes, gdk_pixbuf_get_pixels(pixbuf), std::size_t(gdk_pixbuf_get_rowstride(pixbuf)));
        // gdk-pixbuf expects the prepared call before an updated call. Both come with the picture
        // finished, so a single update covers all of it.
        if (prepared_ != nullptr) prepared_(pixbuf, nullptr, client_);
        if (updated_ != nullptr) updated_(pixbuf, 0, 0, width, height, client_);
        // A client that keeps the picture takes its own reference in the callbacks; this drops the
        // one from gdk_pixbuf_new.
        g_object_unref(pixbuf);
        return true;
    }

    bool Fail(GdkPixbufError code, std::string message) {
        // Later failures leave the first reason in place, which is the one nearest the cause.
        if (failure_.message.empty()) failure_ = {code, std::move(message)};
        return false;
    }

    void Report(GError** error) const {
        g_set_error_literal(error, GDK_PIXBUF_ERROR, failure_.code, failure_.message.c_str());
    }

private:
    // The client may ask for another size, which gdk-pixbuf scales to, or
    // for none: then it only wanted to know the size and the rest is ignored.
    // A thumbnail is scaled from the picture at 1/8 when that is still large
    // enough: made from the blocks' DC terms, it costs a fraction of a whole
    // decode's time and 1/64 of its memory.
    bool TellSize() {
        sizeTold_ = true;
        const Result<XqiSize> header = ReadXqiSize(std::span(stream_).first(kXqiSizeHeaderBytes));
        if (!header.Ok()) return Fail(GDK_PIXBUF_ERROR_CORRUPT_IMAGE, header.Error());
        int width = header->width;
        int height = header->height;
        if (size_ != nullptr) size_(&width, &height, client_);
        if (width <= 0 || height <= 0) {
            wanted_ = false;
            std::vector<std::uint8_t>().swap(stream_);
        }
        scale_ = ScaleForAtLeast(header.Value(), width, height);
        return true;
    }

    GdkPixbufModuleSizeFunc size_;
    GdkPixbufModulePreparedFunc prepared_;
    GdkPixbufModuleUpdatedFunc updated_;
    gpointer client_;
    std::vector<std::uint8_t> stream_;
    bool sizeTold_ = false;
    bool wanted_ = true;
    XqiScale scale_ = XqiScale::Whole;
    LoadFailure failure_;
};

void ReportOutOfMemory(GError** error) {
    g_set_error_literal(error, GDK_PIXBUF_ERROR, GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory");
}

// No exception may leave a C entry point: each one ends in a GError instead.
gpointer BeginLoad(GdkPixbufModuleSizeFunc size, GdkPixbufModulePreparedFunc prepared,
                   GdkPixbufModuleUpdatedFunc updated, gpointer client, GError** error) {
    try {
        return new Load(size, prepared, updated, client);
    } catch (...) {
        ReportOutOfMemory(error);
        return nullptr;
    }
}

gboolean LoadIncrement(gpointer context, const guchar* bytes, guint count, GError** error) {
    Load& load = *static_cast<Load*>(context);
    try {
        if (load.Add(bytes, count)) return TRUE;
    } catch (const std::bad_alloc&) {
        load.Fail(GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the stream");
    } catch (...) {
        load.Fail(GDK_PIXBUF_ERROR_FAILED, "the stream could not be read");
    }
    // Add has recorded the reason itself when it returns false, and the handlers record one for an
    // exception, so there is a text to report either way.
    load.Report(error);
    return FALSE;
}

gboolean StopLoad(gpointer context, GError** error) {
    Load* load = static_cast<Load*>(context);
    bool done = false;
    try {
        done = load->Finish();
    } catch (const std::bad_alloc&) {
        load->Fail(GDK_PIXBUF_ERROR_INSUFFICIENT_MEMORY, "not enough memory for the picture");
    } catch (...) {
        load->Fail(GDK_PIXBUF_ERROR_FAILED, "the picture could not be decoded");
    }
    if (!done) load->Report(error);
    // The context is freed on failure too, after its message was copied into the GError.
    delete load;
    return done ? TRUE : FALSE;
}

}  // namespace
}  // namespace ruvelo

extern "C" {

void fill_vtable(GdkPixbufModule* module) {
    module->begin_load = ruvelo::BeginLoad;
    module->load_increment = ruvelo::LoadIncrement;
    module->stop_load = ruvelo::StopLoad;
}

void fill_info(GdkPixbufFormat* info) {
    // 'z' marks a byte that must be zero: the prefix cannot hold one.
    static GdkPixbufModulePattern signature[] = {
        {const_cast<gchar*>("zz\x01\xB2"), const_cast<gchar*>("zz  "), 100},
        {nullptr, nullptr, 0},
    };
    // Static, as the format description keeps pointers to these arrays after the function returns.
    static const gchar* mimeTypes[] = {"image/x-xqi", nullptr};
    static const gchar* extensions[] = {"xqi", nullptr};
    info->name = const_cast<gchar*>("xqi");
    info->signature = signature;
    info->domain = nullptr;
    info->description = const_cast<gchar*>("XQI picture");
    info->mime_types = const_cast<gchar**>(mimeTypes);
    info->extensions = const_cast<gchar**>(extensions);
    info->flags = GDK_PIXBUF_FORMAT_THREADSAFE;
    info->license = nullptr;
}

}
