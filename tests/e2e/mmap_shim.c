/* Preloaded into the 32-bit Wine loader when this machine can only run
 * 32-bit Linux programs through user-mode emulation.
 *
 * Wine reserves its address space with mmap(MAP_FIXED_NOREPLACE) and, when a
 * reservation lands elsewhere above 2 GiB, keeps it.  The emulator we use
 * treats MAP_FIXED_NOREPLACE as a mere hint, so every missed reservation is
 * moved to the top of the 4 GiB space and kept there; Wine's later attempt to
 * reserve that same upper half then fails 64 KiB by 64 KiB, some 65,000 calls
 * and about a minute per process.  Here we give the flag the kernel's meaning:
 * a mapping that is not at the asked address is undone and the call fails
 * with EEXIST.  Built with -nostdlib, so it talks to the system directly.
 *
 * The 64-bit build of this file is empty: the same LD_PRELOAD value
 * ($LIB expands per architecture) then does nothing to 64-bit programs. */
#if defined(__i386__)
typedef unsigned int size_t;
typedef long long off64_t;

#define MMAP_FIXED_NOREPLACE 0x100000
#define MMAP_FAILED ((void *)-1)
#define SYS_OLD_MMAP 90
#define SYS_MUNMAP 91
#define ERR_EEXIST 17

extern int *__errno_location(void);

static long call1(long nr, long a) {
    long ret;
    __asm__ volatile("int $0x80" : "=a"(ret) : "a"(nr), "b"(a) : "memory");
    return ret;
}

static long call2(long nr, long a, long b) {
    long ret;
    __asm__ volatile("int $0x80" : "=a"(ret) : "a"(nr), "b"(a), "c"(b) : "memory");
    return ret;
}

static void *map(void *addr, size_t len, int prot, int flags, int fd, off64_t off) {
    /* The old mmap call takes its six arguments in a block. */
    unsigned long args[6] = {(unsigned long)addr, len, (unsigned long)prot, (unsigned long)flags, (unsigned long)fd,
                             (unsigned long)off};
    long r = call1(SYS_OLD_MMAP, (long)args);
    if ((unsigned long)r > 0xfffff000UL) {
        *__errno_location() = (int)-r;
        return MMAP_FAILED;
    }
    if ((flags & MMAP_FIXED_NOREPLACE) && (void *)r != addr) {
        call2(SYS_MUNMAP, r, (long)len);
        *__errno_location() = ERR_EEXIST;
        return MMAP_FAILED;
    }
    return (void *)r;
}

void *mmap(void *addr, size_t len, int prot, int flags, int fd, long off) {
    return map(addr, len, prot, flags, fd, (off64_t)(unsigned long)off);
}

void *mmap64(void *addr, size_t len, int prot, int flags, int fd, off64_t off) {
    return map(addr, len, prot, flags, fd, off);
}
#else
int e2e_mmap_shim_unused;
#endif
