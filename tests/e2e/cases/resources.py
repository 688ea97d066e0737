"""Wine cases: the file's Windows resources: icon and version information."""
from harness import *  # noqa: F401,F403


# ---------------------------------------------------------------- main

def solid_icon(path, rgb):
    """An .ico of one colour: 16x16 and 32x32 32-bit bitmaps and a 256x256
    PNG image."""
    import zlib
    red, green, blue = rgb

    def bitmap(size):
        header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
        pixels = bytes((blue, green, red, 255)) * (size * size)
        return header + pixels + bytes((size + 31) // 32 * 4 * size)

    def png(size):
        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
        rows = b"".join(b"\0" + bytes((red, green, blue, 255)) * size for _ in range(size))
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

    images = [(16, bitmap(16)), (32, bitmap(32)), (256, png(256))]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    with open(path, "wb") as f:
        f.write(out + b"".join(data for _, data in images))


def version_info(s, exe):
    res = s.wine_cmd(VERINFO, win_path(exe))
    return res.stdout.decode("utf-8", errors="replace").replace("\r", "").splitlines()


X11_KEY = "HKCU\\Software\\Wine\\X11 Driver"


def caption_look(s, exe, d):
    """Opens exe's dialog with Wine drawing the frame, moves it to the
    screen's corner and returns the robot's ICON line and the colours in the
    left end of its caption (a screenshot's top left 48x28 pixels)."""
    shot, done = os.path.join(d, "caption.png"), os.path.join(d, "caption-taken")
    for f in (shot, done):
        if os.path.exists(f):
            os.remove(f)

    def on_line(line):
        if line.startswith("PAUSE "):
            subprocess.run(["import", "-display", s.display, "-window", "root", shot], timeout=60, check=False)
            open(done, "w").close()

    s.wine_cmd("reg", "add", X11_KEY, "/v", "Decorated", "/d", "N", "/f")
    try:
        lines = expect_ok(s.robot(
            "run", '"%s"' % win_path(exe), "waitctl", caption_for(exe), IDC_FOLDER, WINDOW_MS, "icon",
            "move", 0, 0, "sleep", 1500, "pause", win_path(done), 120000, "click", IDCANCEL, "exit", WINDOW_MS,
            on_line=on_line), "robot")
    finally:
        s.wine_cmd("reg", "delete", X11_KEY, "/v", "Decorated", "/f")
    check(os.path.exists(shot), "no screenshot")
    pixels = subprocess.run(["convert", shot, "-crop", "48x28+0+0", "txt:-"], stdout=subprocess.PIPE,
                            timeout=60, check=True).stdout.decode()
    colours = set()
    for line in pixels.splitlines():
        at = line.find("#")
        if not line.startswith("#") and at > 0:
            colours.add(line[at + 1:at + 7].upper())
    return [line for line in lines if line.startswith("ICON")], colours


@case("resources: the dialog shows the program's icon or the publisher's; Windows reads the version information")
def case_resources(s):
    d = fresh_dir("resources")
    zpath = Built.get(make_zip_infozip)
    plain = build_sfx(zpath, os.path.join(d, "plain.exe"))
    ico = os.path.join(d, "blue.ico")
    solid_icon(ico, (0x20, 0x40, 0xC0))
    company = "Acme \u00dcn\u00efcode \u00a9 2026"
    own = build_sfx(zpath, os.path.join(d, "Acme Setup.exe"), "--icon", ico,
                    "--version-info", "CompanyName=" + company, "--version-info", "FileVersion=2.5.0.17 beta",
                    "--version-info", "ProductVersion=3.1", "--version-info", "ProductName=Acme Tools")
    # The caption shows the small icon: the program's has the arrow's green,
    # the publisher's is all blue.
    for exe, colour, other in ((plain, "20A020", "2040C0"), (own, "2040C0", "20A020")):
        # Wine does not carry WM_GETICON between processes (its message
        # packing refuses it), so the robot's ICON line says "none" here; on
        # Windows it says "set".  What the caption shows is the proof.
        icon, colours = caption_look(s, exe, d)
        name = os.path.basename(exe)
        check(len(icon) == 1, "%s: no ICON line" % name)
        check(colour in colours and other not in colours,
              "%s: the caption's colours %s should hold %s" % (name, sorted(colours), colour))

    got = version_info(s, own)
    for want in ("FIXED 2.5.0.17 3.1.0.0", "TRANSLATION 040904b0", "CompanyName=" + company,
                 "FileDescription=Self-extracting archive", "FileVersion=2.5.0.17 beta", "ProductName=Acme Tools",
                 "ProductVersion=3.1", "OriginalFilename=Acme Setup.exe"):
        check(want in got, "%r not in the version information: %s" % (want, got))
    got = version_info(s, plain)
    check("FIXED 0.0.0.0 0.0.0.0" in got and "FileDescription=Self-extracting archive" in got
          and "OriginalFilename=plain.exe" in got, "default version information: %s" % got)
    # The file with the publisher's resources still unpacks, and the
    # self-test covers them: a byte changed in them is refused.
    out = os.path.join(d, "out")
    expect_ok(run_auto(s, own, " -auto %s" % win_path(out)), "auto run")
    compare_with_unzip(zpath, out, d)
    data = open(own, "rb").read()
    e_lfanew, _ = pe_offsets(data)
    resources_rva, resources_size = struct.unpack_from("<II", data, e_lfanew + 24 + 96 + 16)
    for n in range(struct.unpack_from("<H", data, e_lfanew + 6)[0]):
        va, raw_size, raw = struct.unpack_from("<III", data, e_lfanew + 248 + 40 * n + 12)
        if va == resources_rva:
            changed = os.path.join(d, "changed.exe")
            shutil.copy(own, changed)
            at = raw + resources_size // 2  # among the icon's images
            patch(changed, at, bytes([data[at] ^ 0x01]))
            expect_single_box(s, changed, HEADER_CORRUPT, "changed resource byte")
            break
    else:
        check(False, "no section at the resource directory's address")
