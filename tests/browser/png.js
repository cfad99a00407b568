// A small PNG reader for the tests: non-interlaced greyscale, RGB,
// palette and RGBA images of 8 bits or fewer per sample, as RGB bytes.
'use strict';
const zlib = require('zlib');

function paeth(a, b, c) {
  const p = a + b - c;
  const pa = Math.abs(p - a);
  const pb = Math.abs(p - b);
  const pc = Math.abs(p - c);
  return pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
}

// Returns { width, height, rgb } (rgb: Uint8Array of width*height*3).
function readPng(buffer) {
  if (buffer.readUInt32BE(0) !== 0x89504e47) throw new Error('not a PNG');
  let offset = 8;
  let header = null;
  let palette = null;
  const data = [];
  while (offset < buffer.length) {
    const length = buffer.readUInt32BE(offset);
    const type = buffer.toString('latin1', offset + 4, offset + 8);
    const body = buffer.subarray(offset + 8, offset + 8 + length);
    if (type === 'IHDR') {
      header = { width: body.readUInt32BE(0), height: body.readUInt32BE(4), depth: body[8], colour: body[9], interlace: body[12] };
    } else if (type === 'PLTE') {
      palette = body;
    } else if (type === 'IDAT') {
      data.push(body);
    } else if (type === 'IEND') {
      break;
    }
    offset += 12 + length;
  }
  const { width, height, depth, colour, interlace } = header;
  if (interlace !== 0 || depth > 8) throw new Error('unsupported PNG: interlaced or 16-bit');
  const samples = { 0: 1, 2: 3, 3: 1, 4: 2, 6: 4 }[colour];
  const bitsPerPixel = samples * depth;
  const stride = Math.ceil(width * bitsPerPixel / 8);
  const step = Math.max(1, bitsPerPixel / 8);
  const raw = zlib.inflateSync(Buffer.concat(data));
  const rows = Buffer.alloc(stride * height);
  for (let y = 0; y < height; y++) {
    const filter = raw[y * (stride + 1)];
    const line = raw.subarray(y * (stride + 1) + 1, (y + 1) * (stride + 1));
    for (let i = 0; i < stride; i++) {
      const a = i >= step ? rows[y * stride + i - step] : 0;
      const b = y > 0 ? rows[(y - 1) * stride + i] : 0;
      const c = i >= step && y > 0 ? rows[(y - 1) * stride + i - step] : 0;
      const predictor = [0, a, b, (a + b) >> 1, paeth(a, b, c)][filter];
      rows[y * stride + i] = (line[i] + predictor) & 0xff;
    }
  }
  const rgb = new Uint8Array(width * height * 3);
  const max = (1 << depth) - 1;
  for (let y = 0; y < height; y++) {
    for (let x = 0; x < width; x++) {
      const bit = x * bitsPerPixel;
      const sample = (k) => {
        const position = bit + k * depth;
        const byte = rows[y * stride + (position >> 3)];
        return depth === 8 ? byte : (byte >> (8 - depth - (position & 7))) & max;
      };
      const out = (y * width + x) * 3;
      if (colour === 3) {
        const index = sample(0);
        rgb.set(palette.subarray(index * 3, index * 3 + 3), out);
      } else if (colour === 0 || colour === 4) {
        rgb.fill(Math.round(sample(0) * 255 / max), out, out + 3);
      } else {
        rgb[out] = sample(0); rgb[out + 1] = sample(1); rgb[out + 2] = sample(2);
      }
    }
  }
  return { width, height, rgb };
}

module.exports = { readPng };
