// Reads of the level file on demand, for the browser build (linked with
// --js-library): the page's level file is no copy in memory but a node of
// the in-memory file system whose bytes come from its source (a picked
// file's slices) as the viewer reads them. A read of bytes not yet at hand
// holds the program (Asyncify, as its key waits do) until the slice has
// come; the file's size is the source's, so that seeking to the end and
// the level count need no read. The node is made by the page
// (screen_device.js) with a `levelSource` of { size, has(position, length),
// fetch(position, length) -> Promise }.
mergeInto(LibraryManager.library, {
  fd_read__deps: ['$SYSCALLS'],
  fd_read: function(fd, iov, iovcnt, pnum) {
    var stream = SYSCALLS.getStreamFromFD(fd);
    var lazy = stream.node && stream.node.levelSource;
    var length = 0;
    for (var i = 0; i < iovcnt; i++) length += HEAP32[(iov + i * 8 + 4) >> 2];
    var finish = function() {
      var num = SYSCALLS.doReadv(stream, iov, iovcnt);
      HEAP32[pnum >> 2] = num;
      return 0;
    };
    // Back from a wait (Asyncify rewinding): the call ends as the wait
    // said, through handleSleep.
    var waking = Asyncify.state === Asyncify.State.Rewinding;
    if (!waking && (!lazy || lazy.has(stream.position, length))) return finish();
    return Asyncify.handleSleep(function(wakeUp) {
      lazy.fetch(stream.position, length).then(function() {
        var status;
        try {
          status = finish();
        } catch (error) {
          status = 29; // EIO
        }
        wakeUp(status);
      }, function() {
        wakeUp(29);
      });
    });
  },
});
