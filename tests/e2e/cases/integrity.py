"""Wine cases: the file's own checks: damaged and cut files, refused names, stub CRC, signing."""
from harness import *  # noqa: F401,F403


@case("a file cut inside its archive: entry 39 before any dialog, at several cut points")
def case_truncated(s):
    d = fresh_dir("truncated")
    exe = build_sfx(Built.get(make_zip_infozip), os.path.join(d, "whole.exe"))
    data = open(exe, "rb").read()
    cfg = sfx_config_offset(data)
    start, end_record = struct.unpack_from("<II", data, cfg + 12)[0], struct.unpack_from("<I", data, cfg + 20)[0]
    # Inside the first entry, in the middle, and inside the end record's
    # signature (a cut behind the signature is not noticed before a run).
    for n, cut in enumerate([start + 10, (start + end_record) // 2, end_record + 3]):
        part = os.path.join(d, "cut%d.exe" % n)
        with open(part, "wb") as f:
            f.write(data[:cut])
        expect_single_box(s, part, DAMAGED, "cut at %d of %d" % (cut, len(data)))


@case("entry names the builder refuses, patched into a finished file: refused before anything of the entry is made")
def case_refused_names(s):
    d = fresh_dir("refused-names")
    src = os.path.join(d, "src")
    os.makedirs(os.path.join(src, "docs"))
    for rel in ("a.txt", "docs/NUX.txt", "z.txt"):
        with open(os.path.join(src, rel), "wb") as f:
            f.write(b"data of %s\r\n" % rel.encode())
    zpath = os.path.join(d, "names.zip")
    make_zip_python(src, zpath)
    whole = open(build_sfx(zpath, os.path.join(d, "fine.exe")), "rb").read()
    # Same-length names, so every offset stays right; the archive lies
    # outside the stub CRC.  COM followed by a superscript one is a device
    # too; "a/..../" climbs three levels on Windows 95 and 98.
    for n, (name, text) in enumerate([
            (b"docs/NUL.txt", "Zip entry docs/NUL.txt names a device; unzip operation cancelled."),
            (b"doc/COM\xb9.txt", "Zip entry doc/COM\xb9.txt names a device; unzip operation cancelled."),
            (b"d/..../X.txt", "Zip entry d/..../X.txt leads outside the unzip-to folder; unzip operation cancelled.")]):
        exe = os.path.join(d, "patched%d.exe" % n)
        with open(exe, "wb") as f:
            f.write(whole.replace(b"docs/NUX.txt", name))
        out = os.path.join(d, "out%d" % n)
        lines = expect_ok(s.robot(
            "run", '"%s" -auto %s' % (win_path(exe), win_path(out)),
            "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "exit", WINDOW_MS), name)
        shown = box_text(dumps(lines)[0])
        check(shown == text, "%r: box says %r" % (name, shown))
        # The archive holds a.txt and z.txt first (Python's walk), then the
        # refused name: neither it nor its folder may exist.
        made = sorted(os.listdir(out)) if os.path.isdir(out) else []
        check(made == ["a.txt", "z.txt"], "%r: made %r" % (name, made))


@case("stub CRC: a changed stub byte is refused; with --skip-headers a header change passes")
def case_stub_crc(s):
    zpath = Built.get(make_zip_infozip)
    d = fresh_dir("stubcrc")
    exe = build_sfx(zpath, os.path.join(d, "plain.exe"))
    data = open(exe, "rb").read()
    e_lfanew, _ = pe_offsets(data)
    # A byte of the section table (covered either way).
    bad = os.path.join(d, "bad.exe")
    shutil.copy(exe, bad)
    patch(bad, e_lfanew + 248 + 1, bytes([data[e_lfanew + 248 + 1] ^ 0x20]))
    expect_single_box(s, bad, HEADER_CORRUPT, "changed section table")
    # The PE time stamp: outside the CRC with --skip-headers.
    skip = build_sfx(zpath, os.path.join(d, "skip.exe"), "--skip-headers")
    patch(skip, e_lfanew + 8, b"\x12\x34\x56\x78")
    out = os.path.join(d, "out")
    expect_ok(run_auto(s, skip, " -auto %s" % win_path(out)), "skip-headers run")
    compare_with_unzip(zpath, out, d)
    # The same change without the flag is refused.
    patch(exe, e_lfanew + 8, b"\x12\x34\x56\x78")
    expect_single_box(s, exe, HEADER_CORRUPT, "changed time stamp without --skip-headers")


def sign_file(d, exe, out):
    """Signs exe with a throwaway certificate made here, as a publisher would
    with osslsigncode, and checks that the signature verifies."""
    key, cert = os.path.join(d, "key.pem"), os.path.join(d, "cert.pem")
    if not os.path.exists(cert):
        subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert,
                        "-days", "2", "-subj", "/CN=Test Publisher"], check=True, timeout=120,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    for cmd in (["osslsigncode", "sign", "-certs", cert, "-key", key, "-in", exe, "-out", out],
                ["osslsigncode", "verify", "-CAfile", cert, "-in", out]):
        res = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        check(res.returncode == 0, "%s failed:\n%s" % (" ".join(cmd[:2]), res.stdout.decode(errors="replace")))
    return out


@case("signed: a default build signed with osslsigncode extracts; a stub byte changed after signing is refused")
def case_signed(s):
    zpath = Built.get(make_zip_infozip)
    d = fresh_dir("signed")
    exe = sign_file(d, build_sfx(zpath, os.path.join(d, "plain.exe")), os.path.join(d, "signed.exe"))
    out = os.path.join(d, "out")
    expect_ok(run_auto(s, exe, " -auto %s" % win_path(out)), "signed run")
    compare_with_unzip(zpath, out, d)
    data = open(exe, "rb").read()
    e_lfanew, _ = pe_offsets(data)
    bad = os.path.join(d, "bad.exe")
    shutil.copy(exe, bad)
    patch(bad, e_lfanew + 8, bytes([data[e_lfanew + 8] ^ 0x01]))  # the time stamp, which signing leaves alone
    expect_single_box(s, bad, HEADER_CORRUPT, "signed file with a changed time stamp")


def expect_record_change_box(s, folder, change, box, what):
    """A program of the sample archive with no stub CRC (so that nothing else
    notices) whose record is changed by change(file bytes) -> (offset in the
    record, new bytes): the one box it shows."""
    d = fresh_dir(folder)
    exe = build_sfx(Built.get(make_zip_infozip), os.path.join(d, "pack.exe"), "--no-stub-crc")
    data = open(exe, "rb").read()
    at, value = change(data)
    patch(exe, sfx_config_offset(data) + at, value)
    expect_single_box(s, exe, box, what)


@case("a changed entry point gives entry 39, even without a stub CRC")
def case_entry_point(s):
    # Changing the PE header's own field would start the program somewhere
    # else; the same mismatch, seen from the check, is a record that names
    # another entry point.
    def another_entry_point(data):
        _, ep = pe_offsets(data)
        return 54, struct.pack("<I", struct.unpack_from("<I", data, ep)[0] + 0x10)
    expect_record_change_box(s, "entrypoint", another_entry_point, DAMAGED, "entry point differs from the record")


@case("completeMarker 0: the incomplete-file message")
def case_incomplete(s):
    expect_record_change_box(s, "incomplete", lambda data: (42, b"\0\0"), INCOMPLETE, "completeMarker 0")


@case("an entry that unpacks far past its stated size: the run stops at that size, names the entry and removes its file")
def case_past_stated_size(s):
    d = fresh_dir("past-size")
    zpath = os.path.join(d, "bomb.zip")
    with zipfile.ZipFile(zpath, "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("bomb.bin", b"x" * (4 << 20))
        z.writestr("later.txt", b"later\r\n")
    # The builder refuses such an archive; a finished file patched after
    # building (the archive lies outside the stub CRC) says 5000 bytes in
    # both headers of bomb.bin, for a few kilobytes of Deflate that would
    # unpack to 4 MiB.
    data = bytearray(open(build_sfx(zpath, os.path.join(d, "bomb.exe")), "rb").read())
    local = data.find(b"bomb.bin")
    central = data.find(b"bomb.bin", local + 1)
    struct.pack_into("<I", data, local - 30 + 22, 5000)
    struct.pack_into("<I", data, central - 46 + 24, 5000)
    exe = os.path.join(d, "patched.exe")
    open(exe, "wb").write(bytes(data))
    out = os.path.join(d, "out")
    lines = expect_ok(s.robot(
        "run", '"%s" -auto %s' % (win_path(exe), win_path(out)),
        "waitctl", PRODUCT, MSGBOX_TEXT_ID, WINDOW_MS, "dump", "click", IDOK, "exit", WINDOW_MS), "bomb")
    shown = box_text(dumps(lines)[0])
    named = text("STR_DAMAGED_ENTRY", win_path(os.path.join(out, "bomb.bin")))
    check(shown == named, "box says %r" % shown)
    # Nothing past the stated size was written, and what was is removed.
    made = sorted(os.listdir(out)) if os.path.isdir(out) else []
    check(made == [], "made %r" % made)
