// The page's own controls beside the keys: the sound's switch (Mute,
// remembered by the device, lit while the speaker sounds) and the picture
// of the screen as the PNG export draws it: saved, shared with the link
// where the browser can share, or the link copied. page.js gives what it
// knows of the run: the file's name, the level shown and whether the
// address names the file.
'use strict';
window.duzazidaTools = function (run) {
  const $ = (id) => document.getElementById(id);
  const device = window.duzazidaDevice;

  function showSound() {
    $('sound').setAttribute('aria-pressed', String(device.muted()));
  }
  $('sound').addEventListener('click', () => {
    device.setMuted(!device.muted());
    showSound();
  });
  showSound();

  // NAME-level-N.png, after the file's name without its extension.
  function pictureName() {
    const base = run.name() ? run.name().replace(/\.[^.]*$/, '') : 'screen';
    return run.level() ? `${base}-level-${run.level()}.png` : `${base}.png`;
  }
  $('save').addEventListener('click', () => {
    const name = pictureName();
    device.stillPicture().then((blob) => {
      if (!blob) return;
      const link = document.createElement('a');
      link.href = URL.createObjectURL(blob);
      link.download = name;
      document.body.appendChild(link);
      link.click();
      link.remove();
      setTimeout(() => URL.revokeObjectURL(link.href), 60000);
    }).catch((error) => {
      console.error(error);
      $('said').textContent = 'The picture could not be made: ' + error.message;
    });
  });
  if (navigator.share) {
    $('share').hidden = false;
    $('share').addEventListener('click', () => {
      const name = pictureName();
      device.stillPicture().then((blob) => {
        const shared = { title: document.title };
        if (run.linked()) shared.url = location.href;
        const file = blob && new File([blob], name, { type: 'image/png' });
        if (file && navigator.canShare && navigator.canShare({ files: [file] })) shared.files = [file];
        return navigator.share(shared);
      }).catch(() => { /* declined */ });
    });
  } else if (navigator.clipboard) {
    $('copy-link').addEventListener('click', () => {
      navigator.clipboard.writeText(location.href).then(() => { $('said').textContent = 'The link is copied.'; },
        () => {});
    });
  }

  return {
    // The speaker sounds (on) or stops: shown, heard or not.
    beep(on) {
      $('sound').classList.toggle('beeping', on);
    },
    // Only a file of the site has a link to copy.
    showLinkControls() {
      $('copy-link').hidden = !!navigator.share || !navigator.clipboard || !run.linked();
    },
  };
};
