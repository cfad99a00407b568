// The page half of the browser device (browser_device.cpp): the
// canvas the device presents to, the waits it makes, the tone, the keys,
// the level file and the end of a run; and the page around it: the
// screen's size, the invitation before a file and the end of a run in
// words, the file's name and level count, the on-screen keys and the
// options' state on them, "Level N Go", links to a level, the address that
// follows the screen, the panel's state as text, and on a pack's site
// (pack.js) its level file and the way back to its gallery.
//
// Each run is a fresh instance of the compiled viewer, started with the
// file's name as its argument and the file's bytes in its in-memory file
// system, as `duzazida NAME` in a terminal (`duzazida NAME --level N --keys
// KEYS` for a link that names them, and for "Level N Go"). A run that is given up for another one
// is left asleep: its waits never end.
'use strict';
(function () {
  // The quit prompt polls for a key, and so repaints, no more often than
  // this (a key ends a poll at once). Each poll is one timer and the
  // repaint of the cells that changed, nothing more: a poll that waited
  // for an animation frame made chromium run a whole frame for it, and a
  // canvas that follows the document's frames another (together about 1 ms
  // of main-thread time a poll, 1.3% of a core at 10 polls a second).
  const POLL_MS = 100;
  const WIDTH = 720;
  const HEIGHT = 400;
  const RECORD_BYTES = 2048;
  const MAX_LEVELS = 32767; // the viewer counts levels in 16 bits
  const TITLE = document.title;
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  // Desynchronized: a repaint reaches the display without a frame of the
  // document (the page around the screen does not change with it).
  const screen = canvas.getContext('2d', { alpha: false, desynchronized: true });
  const status = $('status');
  const picker = $('file');
  const main = document.querySelector('main');
  const body = document.body;
  // The pack of a pack's site (pack.js, written by the atlas): { name,
  // file (its address from this page), levelsPerPage, pages (the
  // gallery's pages, in order) }; null for the page on its own.
  const pack = window.duzazidaPack || null;

  // The run on the screen: { module, ready, wake, file }, where file is
  // { name, bytes, args, url } (url: the address's file, when it named
  // one). The module's exports can be called once ready.
  let current = null;
  let lastFile = null;
  let audio = null;

  // What tests and the benchmark read: presents made and the time of the
  // last, the blink phase drawn, and the cells of the running program.
  const probe = {
    presents: 0,
    lastPresentMs: 0,
    blinkShown: true,
    cells() {
      if (!current || !current.ready) return null;
      const address = current.module._PageCells();
      return Array.from(current.module.HEAPU8.subarray(address, address + 4000));
    },
  };
  window.duzazidaPage = probe;

  function blankScreen() {
    screen.fillStyle = '#000';
    screen.fillRect(0, 0, WIDTH, HEIGHT);
  }

  // ---------------------------------------------------------------------
  // Layout (screen_layout.js) and full screen.

  const { fit } = window.duzazidaLayout;
  const { panelState, stateKeys, describe, lastScreenLine } = window.duzazidaReading;
  const fullscreen = $('fullscreen');
  if (document.fullscreenEnabled) {
    fullscreen.hidden = false;
    fullscreen.addEventListener('click', () => {
      if (document.fullscreenElement) document.exitFullscreen();
      else document.documentElement.requestFullscreen().catch(() => {});
    });
    document.addEventListener('fullscreenchange', () => {
      fullscreen.textContent = document.fullscreenElement ? 'Leave full screen' : 'Full screen';
      fit();
      // The keys go to the screen again.
      canvas.focus();
    });
  }

  // ---------------------------------------------------------------------
  // Sound: browsers keep audio locked until the user presses a key or
  // clicks; the viewer's first key wait always comes before its first
  // beep. The context is made when a run starts (making one takes tens of
  // milliseconds, too long to spend on the key that ends the banner's
  // wait) and resumed at the first key press or click.
  function prepareAudio() {
    if (audio) return;
    const Context = window.AudioContext || window.webkitAudioContext;
    if (Context) audio = new Context();
  }

  function unlockAudio() {
    if (audio && audio.state === 'suspended') audio.resume();
  }

  // ---------------------------------------------------------------------
  // The panel (screen_reading.js) on the page: the option keys' state, the
  // readers' text, the address and the way back to the gallery.

  // The on-screen keys of the view options say their state; before the
  // panel is drawn, nothing.
  const OPTION_KEYS = [
    ['blink', 'B: blinking tiles', (state) => state.blink],
    ['hiding', 'H: hide hidden tiles', (state) => state.hiding],
    ['xTiles', 'X: X tiles', (state) => state.xTiles],
    ['set1', '1: character set 1', (state) => state.charSet === '1'],
    ['set2', '2: character set 2', (state) => state.charSet === '2'],
  ];
  function showOptionKeys(state) {
    for (const [option, name, on] of OPTION_KEYS) {
      const button = document.querySelector(`[data-option="${option}"]`);
      let stateText = '';
      if (state) stateText = option.startsWith('set') ? (on(state) ? 'in use' : '') : (on(state) ? 'on' : 'off');
      button.querySelector('.state').textContent = stateText || '\u00a0';
      button.setAttribute('aria-label', stateText ? `${name}, ${stateText}` : name);
      if (state) button.setAttribute('aria-pressed', String(on(state)));
      else button.removeAttribute('aria-pressed');
    }
  }
  for (const button of document.querySelectorAll('[data-option]')) {
    const state = document.createElement('span');
    state.className = 'state';
    button.appendChild(state);
  }
  showOptionKeys(null);

  // The page that holds a level in the gallery of a pack's site.
  function galleryPage(level) {
    const pages = pack.pages;
    const page = Math.min(pages.length - 1, Math.max(0, Math.floor((level - 1) / pack.levelsPerPage)));
    return pages[page] + '#level-' + level;
  }

  let shownState = '';
  let lastState = null; // the panel as last read in the run on the screen
  function followPanel(run) {
    const state = panelState(probe.cells(), run.file.levels);
    if (!state) return;
    const text = describe(state);
    if (text === shownState) return;
    shownState = text;
    lastState = state;
    $('panel-state').textContent = text;
    showOptionKeys(state);
    if (pack) $('gallery').href = galleryPage(state.level);
    if (run.file.url !== undefined) setAddress(run.file.url, String(state.level), stateKeys(state));
  }

  // The address of a file of this site at a level (null: none named) and
  // after keys (null or empty: none).
  function setAddress(url, level, keys) {
    const query = new URLSearchParams();
    query.set('file', url);
    if (level !== null) query.set('level', level);
    if (keys) query.set('keys', keys);
    const address = '?' + query.toString().replace(/%2F/gi, '/');
    if (address !== location.search) history.replaceState(null, '', address);
  }

  // ---------------------------------------------------------------------
  // The device's page side.

  function devicePage(run) {
    let tone = null; // { oscillator, startTime, stopScheduled }
    // When the last tone ends on the audio clock. A browser may advance
    // that clock in steps of several milliseconds, so that a tone started
    // "now" could begin before the one before it has ended; it starts
    // after it instead, as the speaker plays one tone at a time.
    let lastToneEnd = 0;
    let image = null; // the device's pixels as ImageData, made once
    let lastPoll = 0;
    return {
      present(pixels, x, y, width, height, blinkShown) {
        if (run !== current) return;
        if (!image || image.data.buffer !== pixels.buffer || image.data.byteOffset !== pixels.byteOffset) {
          image = new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length), WIDTH, HEIGHT);
        }
        screen.putImageData(image, 0, 0, x, y, width, height);
        // Kept off the document, which a change would make draw a frame.
        probe.blinkShown = blinkShown;
        probe.presents += 1;
        probe.lastPresentMs = performance.now();
        // The panel's rows changed: the address and the readers' text
        // follow (the quit prompt's repaints touch the bottom row only).
        if (y < 17 * 16 && x + width > 66 * 9) followPanel(run);
      },
      wait(untilMs, poll) {
        return new Promise((resolve) => {
          if (run !== current) return;
          let timer = null;
          const finish = () => {
            clearTimeout(timer);
            if (run.wake === finish) run.wake = null;
            if (run === current) resolve();
          };
          run.wake = finish;
          if (poll) {
            // POLL_MS after the last poll ended.
            const onPoll = () => { lastPoll = performance.now(); finish(); };
            timer = setTimeout(onPoll, Math.max(0, lastPoll + POLL_MS - performance.now()));
          } else if (untilMs >= 0) {
            timer = setTimeout(finish, Math.max(0, untilMs - performance.now()));
          }
        });
      },
      toneOn(frequency) {
        this.toneOff();
        if (!audio) return;
        const oscillator = audio.createOscillator();
        const gain = audio.createGain();
        oscillator.type = 'square';
        oscillator.frequency.value = frequency;
        gain.gain.value = 0.2;
        oscillator.connect(gain).connect(audio.destination);
        const startTime = Math.max(audio.currentTime, lastToneEnd);
        oscillator.start(startTime);
        tone = { oscillator, startTime, stopScheduled: false };
      },
      toneStopAfter(milliseconds) {
        if (!tone) return;
        lastToneEnd = tone.startTime + milliseconds / 1000;
        tone.oscillator.stop(lastToneEnd);
        tone.stopScheduled = true;
      },
      toneOff() {
        if (!tone) return;
        if (!tone.stopScheduled) {
          tone.oscillator.stop();
          lastToneEnd = audio.currentTime;
        }
        tone = null;
      },
      exit(code) {
        ended(run, code);
      },
    };
  }

  // The run ends: the screen dims under what happened, in words and as
  // the exit status, with the ways on.
  function ended(run, code, what) {
    if (run !== current) return;
    let message = 'The viewer has ended.';
    if (code !== 0) {
      const said = what || run.errors.join(' ') || lastScreenLine(probe.cells());
      message = said ? 'It ended with an error: ' + said : 'It ended with an error.';
    }
    $('ended-text').textContent = message;
    $('exit-status').textContent = code === null ? 'it stopped' : 'exit status ' + code;
    current = null;
    body.classList.add('ended');
    $('ended').hidden = false;
  }

  // ---------------------------------------------------------------------
  // Runs.

  // A name for the in-memory file system and the command line: one path
  // component, as a picker or the last part of a URL gives it.
  function levelName(name) {
    const cleaned = String(name).replace(/[\/\0]/g, '_');
    return cleaned === '' || cleaned === '.' || cleaned === '..' ? 'level' : cleaned;
  }

  // The command line for a file of that name. The program answers an
  // argument of exactly --help or --version with text on standard output
  // (the console here, not the screen) instead of opening a file: such a
  // file is named by its path, as `duzazida ./--help` names it.
  // The options first, then "--", so that the name is always the file's,
  // whatever it begins with (-dash.lvl, --help).
  function commandLine(name, options) {
    const args = [];
    if (options.level !== null) args.push('--level', options.level);
    if (options.keys !== null) args.push('--keys', options.keys);
    args.push('--', name);
    return args;
  }

  // The header and the tab's title name the file and its level count; a
  // file of more levels than the viewer counts gets the tools' notice.
  function announce(name, bytes) {
    const notice = $('notice');
    notice.hidden = true;
    let levels = 0;
    if (bytes && bytes.length > 0 && bytes.length % RECORD_BYTES === 0) {
      const held = bytes.length / RECORD_BYTES;
      levels = Math.min(held, MAX_LEVELS);
      if (held > MAX_LEVELS) {
        notice.textContent = `${name}: warning: the file holds ${held} levels; the viewer shows only the first ${MAX_LEVELS}`;
        notice.hidden = false;
      }
    }
    const count = levels ? `${levels} level${levels === 1 ? '' : 's'}` : '';
    $('file-info').textContent = count ? `${name}: ${count}` : name;
    document.title = (count ? `${name} (${count})` : name) + ' - ' + TITLE;
    return levels;
  }

  // Starts the viewer on the file: { name, bytes (null: no such file),
  // options: { level, keys } (null where not given), url }.
  function start(file) {
    const run = { module: null, ready: false, wake: null, file, errors: [] };
    current = run;
    lastFile = file;
    shownState = '';
    lastState = null;
    file.levels = announce(file.name, file.bytes);
    if (file.url !== undefined) setAddress(file.url, file.options.level, file.options.keys);
    $('panel-state').textContent = '';
    showOptionKeys(null);
    status.textContent = '';
    $('ended').hidden = true;
    body.classList.remove('waiting', 'ended');
    const level = $('go-level');
    level.disabled = false;
    $('go-button').disabled = false;
    if (file.levels) level.max = file.levels;
    else level.removeAttribute('max');
    if (pack) $('gallery').href = galleryPage(Number(file.options.level) || 1);
    blankScreen();
    canvas.focus();
    prepareAudio();
    const options = {
      arguments: commandLine(file.name, file.options),
      screenPage: devicePage(run),
      preRun: [(module) => {
        module.FS.mkdir('/levels');
        module.FS.chdir('/levels');
        if (file.bytes) module.FS.writeFile(file.name, file.bytes);
      }],
      onRuntimeInitialized: () => { run.ready = true; },
      // A return from main: a usage error, before the banner.
      onExit: (code) => ended(run, code),
      print: (text) => console.log(text),
      printErr: (text) => {
        console.error(text);
        // What the program says on standard error (its usage errors) is
        // shown in the header, where the exit status follows.
        if (run !== current) return;
        run.errors.push(text);
        const notice = $('notice');
        notice.textContent = notice.hidden ? text : notice.textContent + '\n' + text;
        notice.hidden = false;
      },
      onAbort: (what) => ended(run, null, 'the viewer stopped: ' + what),
    };
    run.module = options;
    createViewer(options);
  }

  const NO_OPTIONS = { level: null, keys: null };

  function openFile(file) {
    if (!file) return;
    const name = levelName(file.name);
    const begin = (bytes) => {
      // The address no longer names what is on the screen.
      if (location.search) history.replaceState(null, '', location.pathname);
      start({ name, bytes, options: NO_OPTIONS });
    };
    file.arrayBuffer().then((data) => begin(new Uint8Array(data)), () => begin(null));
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

  // Fetches a level file of this site and starts it; the address then
  // names it (url) and follows the screen.
  function openUrl(wanted, options) {
    let url;
    try {
      url = new URL(wanted, location.href);
    } catch (_) {
      status.textContent = 'not a usable address: ' + wanted;
      return;
    }
    if (location.protocol === 'file:') {
      status.textContent = pack
        ? `Your browser does not let a page opened from disk read the levels. Choose the file ${pack.name} ` +
          '(in the folder above this page) with "Open a level file", or open this site from a web server.'
        : 'a page opened from disk cannot fetch a file: choose it with "Open a level file", ' +
          'or serve the folder (scripts/web.sh --serve, or any static web server)';
      return;
    }
    if (url.origin !== location.origin) {
      status.textContent = 'only a file of this site can be named in the address';
      return;
    }
    // The pack's own file goes by the pack's name, which the site may
    // serve under another (levels.lvl for a name that is not UTF-8).
    const own = pack !== null && new URL(pack.file, location.href).href === url.href;
    const name = levelName(own ? pack.name : segmentName(url.pathname.split('/').pop()));
    const begin = (data) => start({ name, bytes: data ? new Uint8Array(data) : null, options, url: wanted });
    fetch(url, { credentials: 'same-origin' })
      .then((response) => (response.ok ? response.arrayBuffer() : null))
      .then(begin, () => begin(null));
  }

  // ?file=URL&level=N&keys=KEYS: a level file on this same site, at that
  // level under those options.
  function openAddress() {
    const query = new URLSearchParams(location.search);
    let wanted = query.get('file');
    // A pack's viewer opened on its own opens the pack.
    if (wanted === null && pack) wanted = pack.file;
    if (wanted === null) return;
    openUrl(wanted, { level: query.get('level'), keys: query.get('keys') });
  }

  // ---------------------------------------------------------------------
  // Keys: from the keyboard while the screen has focus, and from the
  // on-screen buttons, both as the DOM key value the device translates.
  // Returns whether the viewer took the press.

  function sendKey(key, modifiers) {
    unlockAudio();
    const run = current;
    if (!run || !run.ready) return false;
    const module = run.module;
    module.stringToUTF8(key, module._PageKeyText(), 64);
    const taken = module._PageKeyDown(modifiers);
    if (taken === 2 && run.wake) run.wake();
    return taken !== 0;
  }

  canvas.addEventListener('keydown', (event) => {
    if (event.isComposing) return;
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (event.metaKey ? 8 : 0) | (event.getModifierState && event.getModifierState('AltGraph') ? 16 : 0);
    if (sendKey(event.key, modifiers)) event.preventDefault();
  });
  for (const button of document.querySelectorAll('.keys button')) {
    // A tap or click leaves the focus where it was.
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => sendKey(button.dataset.key, 0));
  }
  window.addEventListener('pointerdown', unlockAudio);
  window.addEventListener('keydown', unlockAudio);
  canvas.addEventListener('pointerdown', () => canvas.focus());

  for (const input of [picker, ...document.querySelectorAll('.picker')]) {
    input.addEventListener('change', () => {
      openFile(input.files[0]);
      input.value = '';
    });
  }
  // The samples: from the site, so that the address names them; a page
  // opened from disk has them in samples.js.
  const openSamples = () => {
    const hex = window.duzazidaSampleLevels;
    if (location.protocol !== 'file:' || typeof hex !== 'string') {
      openUrl('samples.lvl', NO_OPTIONS);
      return;
    }
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
    if (location.search) history.replaceState(null, '', location.pathname);
    start({ name: 'samples.lvl', bytes, options: NO_OPTIONS });
  };
  $('samples').addEventListener('click', openSamples);
  $('samples-here').addEventListener('click', openSamples);
  $('run-again').addEventListener('click', () => { if (lastFile) start(lastFile); });

  // Level N: the file again from the start, at that level with the view
  // keys of the screen, as `duzazida FILE --level N --keys KEYS`.
  $('go').addEventListener('submit', (event) => {
    event.preventDefault();
    const field = $('go-level');
    if (!lastFile || !field.checkValidity()) return;
    const keys = lastState ? stateKeys(lastState) : lastFile.options.keys;
    start({ ...lastFile, options: { level: String(Number(field.value)), keys: keys || null } });
    field.value = '';
  });
  if (pack) {
    // A pack's site: its own levels, and the way back to its gallery.
    $('samples').hidden = true;
    $('samples-here').hidden = true;
    $('gallery').hidden = false;
    $('gallery').href = pack.pages[0];
  }
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    body.classList.remove('dragging');
    openFile(event.dataTransfer.files[0]);
  });

  window.addEventListener('resize', fit);
  // The header's height changes with the name it shows.
  if (window.ResizeObserver) new ResizeObserver(fit).observe(main);
  fit();
  blankScreen();
  openAddress();
})();
