#!/usr/bin/env python3
"""An SSH server for the tests that asks for a one-time code at every login,
as many clusters do (keyboard-interactive), and then runs commands as sshd
would: through /bin/sh -c, with their input and outputs forwarded, and
forwards connections for a client that jumps through it.

    otp-sshd.py STATE_FOLDER PORT [SLURM_CONF]

The code it takes is in STATE_FOLDER/otp.code when the login asks; every
login that got through adds a line to STATE_FOLDER/otp.logins. A wrong
code fails the attempt, and ssh asks again from the start; with words in
STATE_FOLDER/otp.refusal, the server asks again itself, with those words, as
many servers do (three tries in all). A STATE_FOLDER/otp.delay holding seconds makes every command wait that long
first, as a login shell with a slow start would.
"""
import asyncio
import os
import sys

import asyncssh


def read(path, default=""):
    try:
        with open(path) as f:
            return f.read().strip()
    except OSError:
        return default


class OneTimeCodeServer(asyncssh.SSHServer):
    def __init__(self, state):
        self.state = state
        self.tries = 0

    def begin_auth(self, username):
        return True

    def password_auth_supported(self):
        return False

    def public_key_auth_supported(self):
        return False

    def kbdint_auth_supported(self):
        return True

    def get_kbdint_challenge(self, username, lang, submethods):
        return "", "This host asks for a one-time code.", "", [("One-time code: ", False)]

    def validate_kbdint_response(self, username, responses):
        code = read(os.path.join(self.state, "otp.code"))
        ok = bool(code) and list(responses) == [code]
        if ok:
            with open(os.path.join(self.state, "otp.logins"), "a") as logins:
                logins.write(username + "\n")
            return True
        self.tries += 1
        refusal = read(os.path.join(self.state, "otp.refusal"))
        if refusal and self.tries < 3:
            return "", refusal, "", [("One-time code: ", False)]
        return False

    def connection_requested(self, dest_host, dest_port, orig_host, orig_port):
        return True


async def run_command(process, state, slurm_conf):
    delay = float(read(os.path.join(state, "otp.delay"), "0") or 0)
    if delay:
        await asyncio.sleep(delay)
    env = dict(os.environ)
    if slurm_conf:
        env["SLURM_CONF"] = slurm_conf
    env["HOME"] = os.path.expanduser("~")
    child = await asyncio.create_subprocess_exec(
        "/bin/sh", "-c", process.command or "exec /bin/sh -i",
        stdin=asyncio.subprocess.PIPE, stdout=asyncio.subprocess.PIPE, stderr=asyncio.subprocess.PIPE,
        env=env, cwd=env["HOME"])
    await process.redirect(stdin=child.stdin, stdout=child.stdout, stderr=child.stderr)
    code = await child.wait()
    await process.stdout.drain()
    await process.stderr.drain()
    process.exit(code if code >= 0 else 255)


async def main():
    state, port = sys.argv[1], int(sys.argv[2])
    slurm_conf = sys.argv[3] if len(sys.argv) > 3 else ""
    await asyncssh.create_server(
        lambda: OneTimeCodeServer(state), "127.0.0.1", port,
        server_host_keys=[os.path.join(state, "otp_hostkey")],
        process_factory=lambda process: run_command(process, state, slurm_conf),
        encoding=None, allow_scp=True, sftp_factory=True)
    with open(os.path.join(state, "otp.ready"), "w") as ready:
        ready.write(str(port))
    await asyncio.Event().wait()


if __name__ == "__main__":
    import warnings
    warnings.simplefilter("ignore")
    asyncio.run(main())
