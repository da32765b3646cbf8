/*
 * Makes, compares, hashes and describes the sidebar selection as a small value. A factory sets the
 * kind and at most the one site pointer that belongs to it, so the other pointer stays null.
 * Equality and hashing both start from the kind and go on to the site; they have to change
 * together, since a hash container needs equal values to hash alike.
 */
#include "vorletdetailviewtype.h"

#include "followedvorlet.h"

#include <model/jsoncoder.h>
#include <model/myvorletmodel.h>

#include <QHashFunctions>

namespace Vorlet::Store {

using namespace Qt::StringLiterals;

VorletDetailViewType VorletDetailViewType::today()
{
    return {};
}

VorletDetailViewType VorletDetailViewType::unread()
{
    VorletDetailViewType view;
    view.m_kind = Kind::unread;
    return view;
}

VorletDetailViewType VorletDetailViewType::starred()
{
    VorletDetailViewType view;
    view.m_kind = Kind::starred;
    return view;
}

VorletDetailViewType VorletDetailViewType::myVorlet(Model::MyVorletModel *site)
{
    VorletDetailViewType view;
    view.m_kind = Kind::myVorlet;
    view.m_myVorlet = site;
    return view;
}

VorletDetailViewType VorletDetailViewType::followingVorlet(FollowedVorlet *site)
{
    VorletDetailViewType view;
    view.m_kind = Kind::followingVorlet;
    view.m_followingVorlet = site;
    return view;
}

Model::MyVorletModel *VorletDetailViewType::myVorletSite() const
{
    return m_myVorlet;
}

FollowedVorlet *VorletDetailViewType::followingVorletSite() const
{
    return m_followingVorlet;
}

QString VorletDetailViewType::description() const
{
    switch (m_kind) {
    case Kind::today:
        return u"today"_s;
    case Kind::unread:
        return u"unread"_s;
    case Kind::starred:
        return u"starred"_s;
    case Kind::myVorlet:
        // A site that has gone leaves the bare prefix, "myVorlet:".
        return u"myVorlet:"_s + (m_myVorlet ? m_myVorlet->idString() : QString());
    case Kind::followingVorlet:
        return u"followingVorlet:"_s
               + (m_followingVorlet ? Model::JSONCoder::encodeUuid(m_followingVorlet->id()) : QString());
    }
    return {};
}

bool operator==(const VorletDetailViewType &a, const VorletDetailViewType &b)
{
    if (a.m_kind != b.m_kind)
        return false;
    switch (a.m_kind) {
    case VorletDetailViewType::Kind::myVorlet:
        // Guarded pointers turn null when their site is deleted: two lost sites of the same kind
        // count as equal, a lost one and a live one do not.
        if (!a.m_myVorlet || !b.m_myVorlet)
            return !a.m_myVorlet && !b.m_myVorlet;
        return a.m_myVorlet == b.m_myVorlet || a.m_myVorlet->equals(*b.m_myVorlet);
    case VorletDetailViewType::Kind::followingVorlet:
        if (!a.m_followingVorlet || !b.m_followingVorlet)
            return !a.m_followingVorlet && !b.m_followingVorlet;
        return a.m_followingVorlet->equals(*b.m_followingVorlet);
    // The smart lists carry no site, so an equal kind is enough.
    default:
        return true;
    }
}

size_t qHash(const VorletDetailViewType &view, size_t seed)
{
    // For an own site the seed is mixed with 3 and then with the site's id; a lost site leaves
    // only the 3.
    seed = qHashMulti(seed, view.hashNumber());
    // Equal sites have equal ids, so the id keeps the hash in step with equality.
    if (const Model::MyVorletModel *site = view.myVorletSite())
        return qHash(site->id(), seed);
    if (const FollowedVorlet *site = view.followingVorletSite())
        return site->hash(seed);
    return seed;
}

} // namespace Vorlet::Store
