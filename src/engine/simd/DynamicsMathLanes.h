// dynamicsMath's exp and log on the lanes of one wide register, written once for every width:
// the two-lane forms' operations in the same order, no sum fused with a product, so every lane is
// bit for bit the two-lane result. Included by DynamicsMath.h after WideLanes.h, inside the
// namespace and target of one width. No include guard.

template <class W>
[[gnu::always_inline]] inline W exp (W x) noexcept
{
    const auto clamped = minimum (maximum (x, broadcast<W> (-708.0)), broadcast<W> (708.0));
    const auto magic = broadcast<W> (6755399441055744.0);
    const auto k = sub (add (mul (clamped, broadcast<W> (1.4426950408889634074)), magic), magic);
    const auto r = sub (sub (clamped, mul (k, broadcast<W> (0.6931471803691238))), mul (k, broadcast<W> (1.9082149292705877e-10)));
    // Degree 10 in Estrin's scheme.
    const auto r2 = mul (r, r);
    const auto r4 = mul (r2, r2);
    const auto r8 = mul (r4, r4);
    const auto p01 = add (broadcast<W> (1.0), r);
    const auto p23 = add (broadcast<W> (1.0 / 2.0), mul (r, broadcast<W> (1.0 / 6.0)));
    const auto p45 = add (broadcast<W> (1.0 / 24.0), mul (r, broadcast<W> (1.0 / 120.0)));
    const auto p67 = add (broadcast<W> (1.0 / 720.0), mul (r, broadcast<W> (1.0 / 5040.0)));
    const auto p89 = add (broadcast<W> (1.0 / 40320.0), mul (r, broadcast<W> (1.0 / 362880.0)));
    const auto p810 = add (p89, mul (r2, broadcast<W> (1.0 / 3628800.0)));
    const auto p03 = add (p01, mul (r2, p23));
    const auto p47 = add (p45, mul (r2, p67));
    const auto p = add (add (p03, mul (r4, p47)), mul (r8, p810));
    const auto y = mul (p, twoToThe (k));
    return zeroWhere (lessThan (x, broadcast<W> (-708.0)), y);
}

template <class W>
[[gnu::always_inline]] inline W log (W x) noexcept
{
    const auto one = broadcast<W> (1.0);
    auto m = bitOr (bitAnd (x, bits (0x000fffffffffffffll)), one);
    // The biased exponent (with the sign bit above it, as the two-lane form's) as an exact double.
    const auto twoTo52 = broadcast<W> (4503599627370496.0);
    const auto biased = sub (bitOr (shiftedDown (x, 52), twoTo52), twoTo52);
    auto e = sub (biased, broadcast<W> (1023.0));
    const auto big = greaterThan (m, broadcast<W> (1.4142135623730951));
    m = select (big, mul (m, broadcast<W> (0.5)), m);
    e = select (big, add (e, one), e);
    // ln m = 2 atanh s, s = (m - 1) / (m + 1), |s| <= 0.1716: terms to s^13.
    const auto s = divide (sub (m, one), add (m, one));
    const auto s2 = mul (s, s);
    const auto s4 = mul (s2, s2);
    const auto q01 = add (one, mul (s2, broadcast<W> (1.0 / 3.0)));
    const auto q23 = add (broadcast<W> (1.0 / 5.0), mul (s2, broadcast<W> (1.0 / 7.0)));
    const auto q45 = add (broadcast<W> (1.0 / 9.0), mul (s2, broadcast<W> (1.0 / 11.0)));
    const auto q456 = add (q45, mul (s4, broadcast<W> (1.0 / 13.0)));
    const auto q = add (add (q01, mul (s4, q23)), mul (mul (s4, s4), q456));
    const auto series = mul (add (s, s), q);
    return add (mul (e, broadcast<W> (0.6931471803691238)), add (mul (e, broadcast<W> (1.9082149292705877e-10)), series));
}
