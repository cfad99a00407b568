// The page's layout: on-screen keys on touch screens and in small
// windows (beside the screen on a phone held sideways, right under it
// held upright), and the screen as large as its room allows.
'use strict';
(function () {
  const WIDTH = 720;
  const HEIGHT = 400;
  const $ = (id) => document.getElementById(id);
  const canvas = $('screen');
  const stage = $('stage');
  const main = document.querySelector('main');
  const body = document.body;
  const touch = window.matchMedia('(pointer: coarse)').matches || navigator.maxTouchPoints > 0;

  // A whole multiple of device pixels is taken when it comes this close to
  // the largest size that fits; else that size, smoothed.
  const WHOLE_WITHIN = 0.04;

  // The room the screen has: the stage's, or on a phone held upright the
  // width and what the keys under the screen leave of the height (the
  // stage then is as tall as the screen, the keys right under it).
  function room(keysShown, sideways) {
    if (keysShown && !sideways) {
      const keyRows = Math.max($('keys-levels').offsetHeight, $('keys-answers').offsetHeight) +
        $('keys-options').offsetHeight;
      return { width: main.clientWidth, height: main.clientHeight - keyRows };
    }
    return { width: stage.clientWidth, height: stage.clientHeight };
  }

  // Told the fitted size after each fit: { width, height (CSS px), ratio,
  // crisp }, for the zoom (screen_gestures.js), which may take over the
  // canvas's size.
  const fitListeners = [];
  let fitted = null;

  function fit() {
    const keysShown = touch || innerWidth < 760 || innerHeight < 480;
    const sideways = keysShown && innerWidth > innerHeight && innerHeight < 600;
    body.classList.toggle('touch', touch);
    body.classList.toggle('keys-shown', keysShown);
    body.classList.toggle('sideways', sideways);
    const ratio = window.devicePixelRatio || 1;
    const space = room(keysShown, sideways);
    const fits = Math.max(0, Math.min(space.width / WIDTH, space.height / HEIGHT));
    const device = fits * ratio; // device pixels per screen pixel
    const whole = Math.floor(device + 1e-6);
    const crisp = whole >= 1 && whole >= device * (1 - WHOLE_WITHIN);
    canvas.classList.toggle('smooth', !crisp);
    // Whole device pixels either way, so that the edges are sharp.
    const width = (crisp ? whole * WIDTH : Math.floor(device * WIDTH)) / ratio;
    const height = (crisp ? whole * HEIGHT : Math.floor(device * HEIGHT)) / ratio;
    canvas.style.width = width + 'px';
    canvas.style.height = height + 'px';
    body.classList.toggle('upright', keysShown && !sideways && innerHeight > innerWidth);
    fitted = { width, height, ratio, crisp };
    for (const listener of fitListeners) listener(fitted);
  }

  function onFit(listener) {
    fitListeners.push(listener);
    if (fitted) listener(fitted);
  }

  window.duzazidaLayout = { touch, fit, onFit };
})();
