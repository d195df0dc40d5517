// The converter's worker: runs the WebAssembly module off the page's thread,
// so the page stays responsive while a big photo is decoded and encoded.
//
// Messages in: {id, type: 'convert', picture: {key, name, bytes}, settings:
// {quantiser, brightness, palette: {name, bytes} | null}, previews,
// previewWidth (the widest they are shown, in pixels), statistics (the
// PSNR; unless false)} and
// {id, type: 'palette', palette: {name, bytes | null}} and {id, type:
// 'name', name}, the name of a picture's XQI file. Each is answered
// with {id, ok, ...} in the order they came. The picture in view stays open
// (by key) between encodes, so moving a slider only encodes again.
'use strict';

importScripts('ruvelo.js');

let modulePromise = null;
let current = null;  // {key, session}: the picture kept open for previews

// Fetched and compiled once, as the page loads: a fresh instance after a
// fault needs no network, so the page goes on working offline.
let compiled = null;

function loadModule() {
  if (!compiled) {
    compiled = WebAssembly.compileStreaming(fetch('ruvelo.wasm')).catch((error) => {
      compiled = null;  // asked again with the next picture
      throw error;
    });
  }
  if (!modulePromise) {
    modulePromise = compiled.then((wasm) => createRuvelo({
      instantiateWasm: (imports, receive) => {
        WebAssembly.instantiate(wasm, imports).then((instance) => receive(instance));
        return {};
      },
      print: () => {},
      printErr: () => {},
    })).then((module) => {
      module.FS.mkdir('/pictures');
      module.FS.mkdir('/palettes');
      return module;
    });
  }
  return modulePromise;
}

function withString(module, text, use) {
  const size = module.lengthBytesUTF8(text) + 1;
  const pointer = module._malloc(size);
  module.stringToUTF8(text, pointer, size);
  try {
    return use(pointer);
  } finally {
    module._free(pointer);
  }
}

function text(module, pointer) {
  return pointer ? module.UTF8ToString(pointer) : null;
}

// A name of our own in the file system: the user's name may hold any character.
function paletteFile(module, palette) {
  const path = '/palettes/palette.pal';
  try {
    module.FS.unlink(path);
  } catch (e) {
    // there was none
  }
  if (palette.bytes) module.FS.writeFile(path, new Uint8Array(palette.bytes));
  return path;
}

function checkPalette(module, palette) {
  const path = paletteFile(module, palette);
  return text(module, withString(module, path, (p) => module._ruvelo_check_palette(p)));
}

function close(module) {
  if (current) module._ruvelo_close(current.session);
  current = null;
}

// The picture's session: the one kept for previews when it is that picture
// with previews wide enough, else a new one (kept in its place when
// `previewWidth` is above 0, with previews that wide at most).
function open(module, picture, previewWidth) {
  const keep = previewWidth > 0;
  if (current && current.key === picture.key && current.previewWidth >= previewWidth) return current.session;
  const path = '/pictures/picture';
  module.FS.writeFile(path, new Uint8Array(picture.bytes));
  // The picture is decoded whole here; its file is not needed afterwards.
  if (keep) close(module);
  const session = withString(module, path, (p) => module._ruvelo_open(p, 1, previewWidth));
  module.FS.unlink(path);
  if (!session) return {error: text(module, module._ruvelo_open_error())};
  if (keep) current = {key: picture.key, session, previewWidth};
  return session;
}

function copyOut(module, pointer, length) {
  return module.HEAPU8.slice(pointer, pointer + length);
}

function preview(module, session, which) {
  const width = module._ruvelo_preview_width(session, which);
  const height = module._ruvelo_preview_height(session, which);
  const rgba = copyOut(module, module._ruvelo_preview(session, which), 4 * width * height);
  return {width, height, rgba};
}

function convert(module, message) {
  const {picture, settings} = message;
  const statistics = message.statistics !== false;
  const session = open(module, picture, message.previews ? message.previewWidth : 0);
  if (session.error !== undefined) return {ok: false, error: session.error};
  try {
    const palettePath = settings.palette ? paletteFile(module, settings.palette) : '';
    const status = withString(module, palettePath, (p) =>
      module._ruvelo_encode(session, settings.quantiser, settings.brightness, p, statistics ? 1 : 0,
                            message.previews ? 1 : 0));
    const facts = JSON.parse(text(module, module._ruvelo_facts(session)));
    if (status !== 0) return {ok: false, error: text(module, module._ruvelo_error(session)), facts};
    const stream = copyOut(module, module._ruvelo_stream(session), module._ruvelo_stream_size(session));
    const reply = {ok: true, facts, stream};
    if (message.previews) {
      // The picture itself only once: a slider move changes the decoded one alone.
      if (!current.originalSent) reply.original = preview(module, session, 0);
      current.originalSent = true;
      reply.decoded = preview(module, session, 1);
    }
    return reply;
  } finally {
    if (!current || current.session !== session) module._ruvelo_close(session);
  }
}

function transferables(reply) {
  const list = [];
  if (reply.stream) list.push(reply.stream.buffer);
  if (reply.original) list.push(reply.original.rgba.buffer);
  if (reply.decoded) list.push(reply.decoded.rgba.buffer);
  return list;
}

loadModule();

let queue = Promise.resolve();
self.onmessage = (event) => {
  const message = event.data;
  queue = queue.then(async () => {
    let reply;
    try {
      const module = await loadModule();
      if (message.type === 'name') {
        reply = {ok: true, name: withString(module, message.name, (p) => text(module, module._ruvelo_output_name(p)))};
      } else if (message.type === 'palette') {
        const error = checkPalette(module, message.palette);
        reply = {ok: error === null, error};
      } else {
        reply = convert(module, message);
      }
    } catch (error) {
      // The module stopped (it ran out of memory where nothing could catch
      // it, or met a fault): a fresh instance of it for what follows.
      current = null;
      modulePromise = null;
      reply = {ok: false, error: `The converter stopped on this picture (${error && error.message || error})`};
    }
    reply.id = message.id;
    self.postMessage(reply, transferables(reply));
  });
};
