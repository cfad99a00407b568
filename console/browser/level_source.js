// Where a run's level file comes from: a file of the system (picked,
// dropped, opened from the file manager or shared), a file of this site by
// its address, or the samples of a page opened from disk. Each is a
// source: { size, read(offset, length) -> Promise of the bytes }, read a
// slice at a time as the viewer asks for records, never whole.
'use strict';
(function () {
  const RECORD_BYTES = 2048;
  const MAX_LEVELS = 32767; // the viewer counts levels in 16 bits
  const OTHER_SITE = 'only a file of this site can be named in the address';

  // A name for the in-memory file system and the command line: one path
  // component, as a picker or the last part of a URL gives it.
  function levelName(name) {
    const cleaned = String(name).replace(/[\/\0]/g, '_');
    return cleaned === '' || cleaned === '.' || cleaned === '..' ? 'level' : cleaned;
  }

  // A path segment's name: its %HH escapes as bytes, read as UTF-8 (a
  // byte that is not UTF-8 becomes U+FFFD, as a picker's name would).
  function segmentName(segment) {
    const bytes = [];
    const encoder = new TextEncoder();
    for (let i = 0; i < segment.length; i++) {
      if (segment[i] === '%' && /^[0-9a-fA-F]{2}$/.test(segment.substr(i + 1, 2))) {
        bytes.push(parseInt(segment.substr(i + 1, 2), 16));
        i += 2;
      } else {
        bytes.push(...encoder.encode(segment[i]));
      }
    }
    return new TextDecoder().decode(new Uint8Array(bytes));
  }

  // How many levels the header names: valid (a whole number of records,
  // none included), held and shown.
  function levelsOf(source) {
    if (!source) return { valid: false, held: 0, levels: 0 };
    const held = Math.floor(source.size / RECORD_BYTES);
    return { valid: source.size % RECORD_BYTES === 0, held, levels: Math.min(held, MAX_LEVELS) };
  }

  // A Blob's slices.
  function fromFile(file) {
    return {
      size: file.size,
      read: (offset, length) => file.slice(offset, offset + length).arrayBuffer().then((data) => new Uint8Array(data)),
    };
  }

  function fromBytes(bytes) {
    return { size: bytes.length, read: (offset, length) => Promise.resolve(bytes.slice(offset, offset + length)) };
  }

  // A served file read by range: its slices as the server sends them, each
  // checked to come from this site and to be the range asked for.
  function fromRanges(url, size) {
    return {
      size,
      read(offset, length) {
        if (length <= 0) return Promise.resolve(new Uint8Array(0));
        return fetch(url, { credentials: 'same-origin', headers: { Range: `bytes=${offset}-${offset + length - 1}` } })
          .then((response) => {
            const range = /^bytes (\d+)-/.exec(response.headers.get('Content-Range') || '');
            if (response.status !== 206 || !range || Number(range[1]) !== offset ||
                new URL(response.url).origin !== location.origin) throw new Error('no such range');
            return response.arrayBuffer();
          }).then((data) => new Uint8Array(data));
      },
    };
  }

  // A file of this site: { name, source (null: not found) }, or { refused }
  // for an address elsewhere, or one that the site sends on elsewhere. A
  // server that offers ranges sends the file's slices as they are read;
  // from any other, the file comes whole.
  function fromSite(wanted) {
    let url;
    try {
      url = new URL(wanted, location.href);
    } catch (_) {
      return Promise.resolve({ refused: 'not a usable address: ' + wanted });
    }
    if (url.origin !== location.origin) return Promise.resolve({ refused: OTHER_SITE });
    const name = levelName(segmentName(url.pathname.split('/').pop()));
    const whole = () => fetch(url, { credentials: 'same-origin' }).then((response) => {
      if (new URL(response.url).origin !== location.origin) return { refused: OTHER_SITE };
      if (!response.ok) return { name, source: null };
      return response.arrayBuffer().then((data) => ({ name, source: fromBytes(new Uint8Array(data)) }));
    });
    return fetch(url, { credentials: 'same-origin', headers: { Range: 'bytes=0-0' } }).then((response) => {
      if (new URL(response.url).origin !== location.origin) return { refused: OTHER_SITE };
      const total = /^bytes 0-0\/(\d+)$/.exec(response.headers.get('Content-Range') || '');
      if (response.status === 206 && total) {
        return { name, source: fromRanges(response.url, Number(total[1])) };
      }
      if (response.ok) return response.arrayBuffer().then((data) => ({ name, source: fromBytes(new Uint8Array(data)) }));
      // 416: an empty file, or a server that refuses the range.
      return response.status === 416 ? whole() : { name, source: null };
    }).catch(() => ({ name, source: null }));
  }

  // The samples of a page opened from disk, from samples.js, loaded when
  // first asked for.
  let samples = null;
  function samplesFromScript() {
    if (!samples) {
      samples = window.duzazidaDevice.bytesFromScript('samples.js', 'duzazidaSampleLevels').then(fromBytes);
    }
    return samples;
  }

  window.duzazidaSources = { levelName, levelsOf, fromFile, fromSite, samplesFromScript };
})();
