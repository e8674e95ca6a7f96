import { apiRequest, pathSegment } from '../../foundation/service/index.ts';
import { hubPackSlugOf } from './install-request.ts';

/** What the service answers for an install: the licence and the pack it grants. */
export interface HubInstallReply {
  readonly license_id: string;
  readonly tier: string;
  readonly already_installed: boolean;
  readonly pack: { readonly id: string; readonly slug: string; readonly name: string };
}

/**
 * Installs the pack at a hub address for the signed-in user: the service
 * grants it to the user's account, so it is among the packs the Packs view
 * reads from then on. Installing a pack the user has already changes
 * nothing. Fails with the service's own text, or with one naming the
 * address when it is no pack of this hub.
 */
export async function installHubPack(url: string, hubUrl: string): Promise<HubInstallReply> {
  const slug = hubPackSlugOf(url, hubUrl);
  if (slug === undefined) {
    throw new Error(`${url} is not the address of a pack in the hub at ${hubUrl}`);
  }
  const reply = await apiRequest<HubInstallReply>(`/v1/hub/packs/${pathSegment(slug)}/install`, {
    method: 'POST',
  });
  if (reply === undefined) throw new Error('The service answered the install without its result');
  return reply;
}
