"""Prints N port numbers for the README sessions, each free on the loopback
address together with the number after it (the program's status port, the
simulator's control port).

They are drawn at random below the system's range of ephemeral ports, where
no other test's "any free port" request and no outgoing connection takes a
number, so that another run on the machine cannot take one between this
choice and the program's start (it could within that range, and the session
would then talk to another run's program)."""
import random
import socket
import sys


def bound(port):
    s = socket.socket()
    try:
        s.bind(("127.0.0.1", port))
        return s
    except OSError:
        s.close()
        return None


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 1
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        low = 32768
    first = max(1024, low - 16384)
    if low - 2 <= first:
        first, low = 1024, 65534  # an unusual range: any number will do
    held, chosen = [], []
    while len(chosen) < count:
        p = random.randrange(first, low - 2)
        if p in chosen or p + 1 in chosen or p - 1 in chosen:
            continue
        a = bound(p)
        b = bound(p + 1) if a else None
        if a and b:
            held += [a, b]
            chosen.append(p)
        for s in (a, b):
            if s and s not in held:
                s.close()
    print(" ".join(str(p) for p in chosen))


main()
