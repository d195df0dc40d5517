// gdk-pixbuf loader for XQI: the two entry points gdk-pixbuf looks up in libpixbufloader-xqi.so.
#pragma once

#define GDK_PIXBUF_ENABLE_BACKEND
#include <gdk-pixbuf/gdk-pixbuf.h>

extern "C" {

// The incremental load functions: the stream is gathered as it arrives (up
// to the size of the largest XQI stream), its size told as soon as its
// header is in, and the picture decoded once the client closes the loader.
G_MODULE_EXPORT void fill_vtable(GdkPixbufModule* module);

// Name, MIME type, extension and signature (00 00 01 B2).
G_MODULE_EXPORT void fill_info(GdkPixbufFormat* info);

}
