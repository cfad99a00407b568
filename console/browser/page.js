// The page half of the browser device (browser_device.cpp): the
// canvas the device presents to, the waits it makes, the tone, the keys,
// the level file and the end of a run; and the page around it: the file's
// name and level count, the on-screen keys, links to a level, the
// address that follows the screen and the panel's state as text.
//
// Each run is a fresh instance of the compiled viewer, started with the
// file's name as its argument and the file's bytes in its in-memory file
// system, as `duzazida NAME` in a terminal (`duzazida NAME --level N --keys
// KEYS` for a link that names them). A run that is given up for another one
// is left asleep: its waits never end.
'use strict';
(function () {
  // The quit prompt polls for a key, and so repaints, at most once a
  // display frame and no more often than this (a key ends a poll at once).
  // A changed frame costs chromium about 1 ms of main-thread time: at 60
  // repaints a second the waiting prompt took 6% of a core, at 12.5 up to
  // 1.8%, at 10 about 1.3%, safely within the 2% it may cost.
  const POLL_MS = 100;
  const WIDTH = 720;
  const HEIGHT = 400;
  const RECORD_BYTES = 2048;
  const MAX_LEVELS = 32767; // the viewer counts levels in 16 bits
  const TITLE = document.title;
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const screen = canvas.getContext('2d', { alpha: false });
  const status = $('status');
  const picker = $('file');
  const hint = $('hint');
  const stage = $('stage');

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
  // Layout: on-screen keys on touch screens and in small windows, beside
  // the screen on a phone held sideways; the screen as large as it fits.

  const touch = window.matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;

  // The canvas at the largest whole multiple of 720x400 device pixels
  // that fits the stage, or below 1x the largest size that fits.
  function fit() {
    const body = document.body;
    const keysShown = touch || innerWidth < 760 || innerHeight < 480;
    body.classList.toggle('touch', touch);
    body.classList.toggle('narrow', keysShown && !touch);
    body.classList.toggle('sideways', keysShown && innerWidth > innerHeight && innerHeight < 600);
    const ratio = window.devicePixelRatio || 1;
    const fits = Math.min(stage.clientWidth / WIDTH, stage.clientHeight / HEIGHT);
    const whole = Math.floor(fits * ratio);
    const scale = whole >= 1 ? whole / ratio : fits;
    canvas.classList.toggle('smooth', whole < 1);
    canvas.style.width = (WIDTH * scale) + 'px';
    canvas.style.height = (HEIGHT * scale) + 'px';
    // Held upright, a phone shows the screen larger sideways (the keys
    // then stand beside it, about 320 pixels of the width).
    const sidewaysScale = Math.min((innerHeight - 320) / WIDTH, (innerWidth - 40) / HEIGHT);
    $('turn').hidden = !(touch && innerHeight > innerWidth && sidewaysScale > fits * 1.15);
  }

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
  // The panel as the screen shows it: the level line at 0-based row 4
  // from column 69 (a long one carries on at the start of row 5) and the
  // four option values below it. Read from the cells, so that neither the
  // viewer nor the device knows of the page.

  function panelState(run) {
    const cells = probe.cells();
    if (!cells || !run.file.levels) return null;
    const text = (row, column, length) => {
      let found = '';
      for (let x = column; x < column + length; x++) found += String.fromCharCode(cells[(row * 80 + x) * 2]);
      return found;
    };
    if (text(0, 69, 8) !== 'DUZAZIDA') return null;
    // "N / M", each number right-aligned in two places at least.
    const line = text(4, 69, 11) + text(5, 0, 2);
    const match = /^ ?(\d+) \/ /.exec(line);
    if (!match) return null;
    const count = String(run.file.levels).padStart(2);
    if (line.substr(match[0].length, count.length) !== count) return null;
    const value = (row) => text(row, 69, 7).trim();
    return {
      level: Number(match[1]),
      count: run.file.levels,
      blink: value(7) === 'ON',
      hiding: value(10) === 'ON',
      xTiles: value(13) === 'ON',
      charSet: value(16),
    };
  }

  // The view keys that lead from the initial options to the state, in
  // the order b h x 2.
  function stateKeys(state) {
    return (state.blink ? 'b' : '') + (state.hiding ? 'h' : '') + (state.xTiles ? 'x' : '') +
      (state.charSet === '2' ? '2' : '');
  }

  function describe(state) {
    return `Level ${state.level} of ${state.count}. Blinking ${state.blink ? 'on' : 'off'}, ` +
      `hidden tiles ${state.hiding ? 'hidden' : 'shown'}, X tiles ${state.xTiles ? 'shown' : 'hidden'}, ` +
      `character set ${state.charSet}.`;
  }

  let shownState = '';
  function followPanel(run) {
    const state = panelState(run);
    if (!state) return;
    const text = describe(state);
    if (text === shownState) return;
    shownState = text;
    $('panel-state').textContent = text;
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
        const phase = blinkShown ? 'shown' : 'hidden';
        if (canvas.dataset.blink !== phase) canvas.dataset.blink = phase; // a style change only when it changes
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
          let frame = null;
          const finish = () => {
            clearTimeout(timer);
            if (frame !== null) cancelAnimationFrame(frame);
            if (run.wake === finish) run.wake = null;
            if (run === current) resolve();
          };
          run.wake = finish;
          if (poll) {
            // The next display frame, once POLL_MS have passed since the
            // last poll ended; without frames (a hidden page), a timer.
            const now = performance.now();
            const due = lastPoll + POLL_MS - now;
            const onFrame = () => { lastPoll = performance.now(); finish(); };
            const later = () => {
              if (document.visibilityState === 'hidden') timer = setTimeout(onFrame, POLL_MS);
              else frame = requestAnimationFrame(onFrame);
            };
            if (due > 2) timer = setTimeout(later, due - 2);
            else later();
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

  // The run ends: the screen dims, the status and the ways on are shown.
  function ended(run, code) {
    if (run !== current) return;
    current = null;
    status.textContent = 'exit status ' + code;
    canvas.classList.add('ended');
    $('ended').hidden = false;
    hint.hidden = true;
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
  function commandLine(name, options) {
    const args = [name === '--help' || name === '--version' ? './' + name : name];
    if (options.level !== null) args.push('--level', options.level);
    if (options.keys !== null) args.push('--keys', options.keys);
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
    const run = { module: null, ready: false, wake: null, file };
    current = run;
    lastFile = file;
    shownState = '';
    file.levels = announce(file.name, file.bytes);
    if (file.url !== undefined) setAddress(file.url, file.options.level, file.options.keys);
    $('panel-state').textContent = '';
    status.textContent = '';
    $('ended').hidden = true;
    hint.hidden = false;
    canvas.classList.remove('ended');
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
        const notice = $('notice');
        notice.textContent = notice.hidden ? text : notice.textContent + '\n' + text;
        notice.hidden = false;
      },
      onAbort: (what) => {
        if (run !== current) return;
        current = null;
        status.textContent = 'the viewer stopped: ' + what;
      },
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
      status.textContent = 'a page opened from disk cannot fetch a file: choose it with "Open a level file", ' +
        'or serve the folder (scripts/web.sh --serve, or any static web server)';
      return;
    }
    if (url.origin !== location.origin) {
      status.textContent = 'only a file of this site can be named in the address';
      return;
    }
    let name = url.pathname.split('/').pop();
    try { name = decodeURIComponent(name); } catch (_) { /* keep it as written */ }
    name = levelName(name);
    const begin = (data) => start({ name, bytes: data ? new Uint8Array(data) : null, options, url: wanted });
    fetch(url, { credentials: 'same-origin' })
      .then((response) => (response.ok ? response.arrayBuffer() : null))
      .then(begin, () => begin(null));
  }

  // ?file=URL&level=N&keys=KEYS: a level file on this same site, at that
  // level under those options.
  function openAddress() {
    const query = new URLSearchParams(location.search);
    const wanted = query.get('file');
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

  picker.addEventListener('change', () => {
    openFile(picker.files[0]);
    picker.value = '';
  });
  // The samples: from the site, so that the address names them; a page
  // opened from disk has them in samples.js.
  $('samples').addEventListener('click', () => {
    const hex = window.duzazidaSampleLevels;
    if (location.protocol !== 'file:' || typeof hex !== 'string') {
      openUrl('samples.lvl', NO_OPTIONS);
      return;
    }
    const bytes = new Uint8Array(hex.length / 2);
    for (let i = 0; i < bytes.length; i++) bytes[i] = parseInt(hex.substr(2 * i, 2), 16);
    if (location.search) history.replaceState(null, '', location.pathname);
    start({ name: 'samples.lvl', bytes, options: NO_OPTIONS });
  });
  $('run-again').addEventListener('click', () => { if (lastFile) start(lastFile); });
  $('open-another').addEventListener('click', () => picker.click());
  document.addEventListener('dragover', (event) => {
    event.preventDefault();
    document.body.classList.add('dragging');
  });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (event) => {
    event.preventDefault();
    document.body.classList.remove('dragging');
    openFile(event.dataTransfer.files[0]);
  });

  window.addEventListener('resize', fit);
  fit();
  blankScreen();
  openAddress();
})();
