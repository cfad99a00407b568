// The page around the viewer's screen: the invitation before a file and
// the end of a run in words, the file's name and level count, the
// on-screen keys and the options' state on them, keys from anywhere on the
// page, "Level N Go", links to a level, the address that follows the
// screen, the screen and its state as text for readers, the sound's
// switch and the picture (page_tools.js), and on a pack's site (pack.js)
// its level file and the way back to its gallery. The device's own half
// (screen_device.js) runs the viewer; level_source.js reads the files.
//
// Each run is `duzazida NAME` in a terminal (`duzazida NAME --level N
// --keys KEYS` for a link that names them, and for "Level N Go").
'use strict';
(function () {
  const TITLE = document.title;
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const status = $('status');
  const picker = $('file');
  const body = document.body;
  const device = window.duzazidaDevice;
  const { fit } = window.duzazidaLayout;
  const { stateKeys, describe, newlySaid, lastLine } = window.duzazidaReaders;
  const sources = window.duzazidaSources;
  // The pack of a pack's site (pack.js, written by the atlas): { name,
  // file (its address from this page), levelsPerPage, pages (the
  // gallery's pages, in order) }; null for the page on its own.
  const pack = window.duzazidaPack || null;

  // The file of the run on the screen and of the last one: { name, source
  // (level_source.js; null: no such file), levels, options: { level, keys }
  // (null where not given), url (the address's file, when it named one) }.
  let lastFile = null;
  let run = null; // { file, errors, screenText, said }
  let lastState = null; // as the device last told it in this run

  // ---------------------------------------------------------------------
  // Full screen.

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
      canvas.focus();
    });
  }

  // ---------------------------------------------------------------------
  // The state on the page: the option keys, the readers' text, the
  // address and the way back to the gallery.

  // The on-screen keys of the view options say their state; before the
  // panel is drawn, nothing.
  const OPTION_KEYS = [
    ['blink', 'B: blinking tiles', (state) => state.blink],
    ['hiding', 'H: hide hidden tiles', (state) => state.hiding],
    ['xTiles', 'X: X tiles', (state) => state.xTiles],
    ['set1', '1: character set 1', (state) => state.charSet === 1],
    ['set2', '2: character set 2', (state) => state.charSet === 2],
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

  function followState(state) {
    lastState = state;
    $('panel-state').textContent = describe(state);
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

  // A key wait: the screen's rows go to the readers, and what is new on
  // them is said: the banner, a message and its key prompt, or the quit
  // prompt (the rows its polls changed since the last wait for a key).
  function keyWait(text, poll, fullScreen) {
    // Touched only when it changed: the quit prompt's polls repaint the
    // same words in other colours, ten times a second.
    if (text !== run.shownText) {
      run.shownText = text;
      $('screen-text').textContent = text;
    }
    if (fullScreen && !poll) {
      // The picture is back: a prompt said again is heard again.
      run.screenText = text;
      run.said = '';
      $('said').textContent = '';
      return;
    }
    const said = newlySaid(run.screenText, text);
    if (!poll) run.screenText = text;
    if (said !== '' && said !== run.said) {
      run.said = said;
      $('said').textContent = said;
    }
  }

  // The sound's switch and the picture's controls (page_tools.js).
  const tools = window.duzazidaTools({
    name: () => (run ? run.file.name : null),
    level: () => (lastState ? lastState.level : null),
    linked: () => !!run && run.file.url !== undefined,
  });

  // ---------------------------------------------------------------------
  // The end of a run: the screen dims under what happened, in words and as
  // the exit status, with the ways on, Run again taking the focus.

  // A usage error from the address's level or keys, in the page's words.
  function addressError(file, errors) {
    if (file.url === undefined || errors.length === 0) return null;
    const said = errors[0].replace(/^duzazida: /, '');
    const which = /view key/.test(said) ? 'keys' : 'level';
    return `The address's ${which} (${which}=${file.options[which]}) cannot be used: ${said}.`;
  }

  function ended(file, errors, code, what) {
    let message = 'The viewer has ended.';
    let statusText = code === null ? 'it stopped' : 'exit status ' + code;
    const wrongAddress = code === 2 && addressError(file, errors);
    if (wrongAddress) {
      message = wrongAddress;
      statusText = 'Change the address, or open the file with the buttons.';
      $('notice').hidden = true;
    } else if (code !== 0) {
      const said = what || errors.join(' ') || lastLine(run ? run.screenText : '');
      message = said ? 'It ended with an error: ' + said : 'It ended with an error.';
    }
    run = null;
    $('ended-text').textContent = message;
    $('exit-status').textContent = statusText;
    body.classList.add('ended');
    $('ended').hidden = false;
    $('run-again').focus();
  }

  // ---------------------------------------------------------------------
  // Runs.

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
  function announce(name, source) {
    const notice = $('notice');
    notice.hidden = true;
    const counted = sources.levelsOf(source);
    if (counted.held > counted.levels) {
      notice.textContent = `${name}: warning: the file holds ${counted.held} levels; the viewer shows only the ` +
        `first ${counted.levels}`;
      notice.hidden = false;
    }
    const count = counted.valid ? `${counted.levels} level${counted.levels === 1 ? '' : 's'}` : '';
    $('file-name').textContent = name;
    $('file-count').textContent = count ? `: ${count}` : '';
    document.title = (count ? `${name} (${count})` : name) + ' - ' + TITLE;
    return counted.levels;
  }

  // Starts the viewer on the file.
  function start(file) {
    lastFile = file;
    lastState = null;
    const thisRun = { file, errors: [], screenText: '', shownText: '', said: '' };
    run = thisRun;
    file.levels = announce(file.name, file.source);
    if (file.url !== undefined) setAddress(file.url, file.options.level, file.options.keys);
    for (const id of ['panel-state', 'said', 'screen-text']) $(id).textContent = '';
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
    window.duzazidaGestures.unzoom();
    tools.showLinkControls();
    canvas.focus();
    const mine = (hook) => (...args) => { if (run === thisRun) hook(...args); };
    // The first record read is the first level shown.
    const firstRead = Math.max(0, (Number(file.options.level) || 1) - 1) * 2048;
    device.start(commandLine(file.name, file.options), file.name, file.source, firstRead, {
      state: mine(followState),
      keyWait: mine(keyWait),
      beep: tools.beep,
      exit: mine((code, what) => ended(file, thisRun.errors, code, what)),
      // What the program says on standard error (its usage errors) is
      // shown in the header, where the exit status follows.
      error: mine((text) => {
        thisRun.errors.push(text);
        const notice = $('notice');
        notice.textContent = notice.hidden ? text : notice.textContent + '\n' + text;
        notice.hidden = false;
      }),
    });
  }

  const NO_OPTIONS = { level: null, keys: null };

  // A file of the system (picker, drop, the file manager, a share).
  function openFile(file) {
    if (!file) return;
    // The address no longer names what is on the screen.
    if (location.search) history.replaceState(null, '', location.pathname);
    start({ name: sources.levelName(file.name), source: sources.fromFile(file), options: NO_OPTIONS });
  }

  // Reads a level file of this site and starts it; the address then names
  // it (url) and follows the screen.
  function openUrl(wanted, options) {
    if (location.protocol === 'file:') {
      status.textContent = pack
        ? `Your browser does not let a page opened from disk read the levels. Choose the file ${pack.name} ` +
          '(in the folder above this page) with "Open a level file", or open this site from a web server.'
        : 'a page opened from disk cannot fetch a file: choose it with "Open a level file", ' +
          'or serve the folder (scripts/web.sh --serve, or any static web server)';
      return;
    }
    sources.fromSite(wanted).then((found) => {
      if (found.refused) {
        status.textContent = found.refused;
        return;
      }
      // A pack's file keeps the pack's own name, whatever the file is
      // called on the server (a name that is not UTF-8 is served as
      // levels.lvl).
      const packs = pack && new URL(wanted, location.href).href === new URL(pack.file, location.href).href;
      start({ name: packs ? sources.levelName(pack.name) : found.name, source: found.source, options, url: wanted });
    });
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
  // Keys: from the keyboard wherever the focus is on the page but in a
  // field (and but Enter and Space on a control, which press it), and from
  // the on-screen buttons, both as the DOM key value the device
  // translates.

  function sendKey(key, modifiers) {
    return device.sendKey(key, modifiers);
  }

  function keyDown(event) {
    if (event.isComposing || event.defaultPrevented) return;
    const modifiers = (event.shiftKey ? 1 : 0) | (event.ctrlKey ? 2 : 0) | (event.altKey ? 4 : 0) |
      (event.metaKey ? 8 : 0) | (event.getModifierState && event.getModifierState('AltGraph') ? 16 : 0);
    if (sendKey(event.key, modifiers)) event.preventDefault();
  }
  canvas.addEventListener('keydown', keyDown);
  document.addEventListener('keydown', (event) => {
    const target = event.target;
    if (target === canvas || !(target instanceof Element)) return;
    if (target.closest('input, textarea, select, [contenteditable]:not([contenteditable="false"])')) return;
    if ((event.key === 'Enter' || event.key === ' ') && target.closest('button, a, label, summary')) return;
    keyDown(event);
  });
  for (const button of document.querySelectorAll('.keys button')) {
    // A tap or click leaves the focus where it was.
    button.addEventListener('mousedown', (event) => event.preventDefault());
    button.addEventListener('click', () => sendKey(button.dataset.key, 0));
  }
  window.duzazidaGestures.onSwipe((key) => sendKey(key, 0));
  canvas.addEventListener('pointerdown', () => canvas.focus());

  for (const input of [picker, ...document.querySelectorAll('.picker')]) {
    input.addEventListener('change', () => {
      openFile(input.files[0]);
      input.value = '';
    });
  }
  // The samples: from the site, so that the address names them; a page
  // opened from disk loads them from samples.js, when asked for.
  const openSamples = () => {
    if (location.protocol !== 'file:') {
      openUrl('samples.lvl', NO_OPTIONS);
      return;
    }
    sources.samplesFromScript().then((source) => {
      if (location.search) history.replaceState(null, '', location.pathname);
      start({ name: 'samples.lvl', source, options: NO_OPTIONS });
    });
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

  // The word on turning, zooming and swiping is said once, on the first
  // visit from a phone held upright.
  const HINT_SEEN = 'duzazida-hint-seen';
  try {
    if (window.duzazidaLayout.touch && !localStorage.getItem(HINT_SEEN)) {
      $('hint').hidden = false;
      localStorage.setItem(HINT_SEEN, '1');
    }
  } catch (_) { /* no storage: no word */ }

  window.addEventListener('resize', fit);
  // The header's height changes with the name it shows.
  if (window.ResizeObserver) new ResizeObserver(fit).observe(document.querySelector('main'));
  fit();
  device.blankScreen();
  // Installed: a level file opened from the system's file manager (file
  // handling) or shared to the page (its share target, which the service
  // worker keeps for it).
  if ('launchQueue' in window) {
    window.launchQueue.setConsumer((launch) => {
      if (launch.files && launch.files.length) launch.files[0].getFile().then(openFile);
    });
  }
  if (new URLSearchParams(location.search).has('shared-level') && window.caches) {
    caches.open('duzazida-shared').then((cache) => cache.match('level').then((kept) => {
      if (!kept) return;
      const name = decodeURIComponent(kept.headers.get('X-Level-Name') || 'level');
      kept.blob().then((blob) => {
        cache.delete('level');
        openFile(new File([blob], name));
      });
    }));
  } else {
    openAddress();
  }
  // Offline after the first visit (service_worker.js), registered a while
  // after the page has loaded, so that keeping the site's files does not
  // slow a first run.
  if ('serviceWorker' in navigator && location.protocol !== 'file:') {
    const register = () => setTimeout(() => navigator.serviceWorker.register('service_worker.js').catch(() => {}), 1000);
    if (document.readyState === 'complete') register();
    else window.addEventListener('load', register, { once: true });
  }
})();
