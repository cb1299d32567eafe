"""Where a test's process waits in the system, read from /proc: in the open
of a FIFO for its other end, or for a file lock another process holds."""


def _wchan(pid):
    try:
        with open("/proc/%d/wchan" % pid) as f:
            return f.read()
    except OSError:
        return ""


def blocked_opening_fifo(pid):
    """Whether the process waits in the open of a FIFO for its other end."""
    return _wchan(pid) == "wait_for_partner"


def waiting_on_lock(pid):
    """Whether the process waits for a file lock (flock, fcntl)."""
    return "locks_lock" in _wchan(pid)
