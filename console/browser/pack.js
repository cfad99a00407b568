// The pack this page belongs to: none. `duzazida-level atlas --viewer`
// writes this file afresh beside a copy of the page, naming the pack's
// level file and the gallery's pages, so that the page opens that file
// and links back to the level's page of the gallery.
window.duzazidaPack = null;
