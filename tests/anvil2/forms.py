"""Instruction word builders named after the PowerPC instruction forms, with
the fields as the architecture books lay them out (bit 0 is the most
significant bit of the word; a field ending at bit b is shifted by 31 - b)."""


def D(op, rt, ra, d):
    return (op << 26) | (rt << 21) | (ra << 16) | (d & 0xffff)


def DS(op, rt, ra, ds, xo):
    return (op << 26) | (rt << 21) | (ra << 16) | (ds & 0xfffc) | xo


def I(li, aa=0, lk=0):
    return (18 << 26) | (li & 0x3fffffc) | (aa << 1) | lk


def B(bo, bi, bd, aa=0, lk=0):
    return (16 << 26) | (bo << 21) | (bi << 16) | (bd & 0xfffc) | (aa << 1) | lk


def SC(lev=0):
    return (17 << 26) | (lev << 5) | 2


def X(op, rt, ra, rb, xo, rc=0):
    return (op << 26) | (rt << 21) | (ra << 16) | (rb << 11) | (xo << 1) | rc


def XL(bt, ba, bb, xo, lk=0):
    return (19 << 26) | (bt << 21) | (ba << 16) | (bb << 11) | (xo << 1) | lk


def XO(rt, ra, rb, xo, oe=0, rc=0):
    return (31 << 26) | (rt << 21) | (ra << 16) | (rb << 11) | (oe << 10) | (xo << 1) | rc


def XFX_spr(rt, spr, xo):
    """mfspr/mtspr: the two 5-bit halves of the SPR number are swapped."""
    return (31 << 26) | (rt << 21) | ((spr & 0x1f) << 16) | ((spr >> 5) << 11) | (xo << 1)


def XFX_fxm(rs, fxm, xo, one=0):
    return (31 << 26) | (rs << 21) | (one << 20) | (fxm << 12) | (xo << 1)


def M(op, rs, ra, sh, mb, me, rc=0):
    return (op << 26) | (rs << 21) | (ra << 16) | (sh << 11) | (mb << 6) | (me << 1) | rc


def MD(rs, ra, sh, mb, xo, rc=0):
    """64-bit rotates: sh and mb/me have their sixth bit moved."""
    return ((30 << 26) | (rs << 21) | (ra << 16) | ((sh & 0x1f) << 11) | ((mb & 0x1f) << 6) | (mb & 0x20)
            | (xo << 2) | ((sh >> 5) << 1) | rc)


def MDS(rs, ra, rb, mb, xo, rc=0):
    return (30 << 26) | (rs << 21) | (ra << 16) | (rb << 11) | ((mb & 0x1f) << 6) | (mb & 0x20) | (xo << 1) | rc


def XS(rs, ra, sh, xo, rc=0):
    return (31 << 26) | (rs << 21) | (ra << 16) | ((sh & 0x1f) << 11) | (xo << 2) | ((sh >> 5) << 1) | rc


def A(op, frt, fra, frb, frc, xo, rc=0):
    return (op << 26) | (frt << 21) | (fra << 16) | (frb << 11) | (frc << 6) | (xo << 1) | rc


def VX(vd, va, vb, xo):
    return (4 << 26) | (vd << 21) | (va << 16) | (vb << 11) | xo


def VA(vd, va, vb, vc, xo):
    return (4 << 26) | (vd << 21) | (va << 16) | (vb << 11) | (vc << 6) | xo


def VXR(vd, va, vb, xo, rc=0):
    return (4 << 26) | (vd << 21) | (va << 16) | (vb << 11) | (rc << 10) | xo


def XX3(xt, xa, xb, xo):
    """VSX three-operand form: the sixth register bits sit at the end."""
    return ((60 << 26) | ((xt & 31) << 21) | ((xa & 31) << 16) | ((xb & 31) << 11) | (xo << 3)
            | ((xa >> 5) << 2) | ((xb >> 5) << 1) | (xt >> 5))


def XX1(xt, ra, rb, xo):
    return (31 << 26) | ((xt & 31) << 21) | (ra << 16) | (rb << 11) | (xo << 1) | (xt >> 5)
