import { createElement } from 'react';

import { HUB_URL } from '../../foundation/config.ts';
import { Link } from '../../foundation/routing/router.ts';
import { LoadingFallback } from '../../foundation/shell/LoadingFallback.tsx';
import { useHubReach } from './use-connectivity.ts';
import { type InstallBanner, useInstallRequests } from './use-install-requests.ts';
import './marketplace.css';

/** Why the hub is not shown: the platform is offline, or the hub did not answer. */
function HubMissingScreen({ heading, text }: { readonly heading: string; readonly text: string }) {
  return (
    <div className="marketplace-offline" data-testid="marketplace-offline">
      <div className="marketplace-offline-symbol">📡</div>
      <h1 className="marketplace-offline-heading">{heading}</h1>
      <p className="marketplace-offline-text">{text}</p>
      {/* A fresh start of the whole UI checks the connection again. */}
      <button type="button" className="btn-p" onClick={() => window.location.reload()}>
        Try again
      </button>
    </div>
  );
}

/**
 * The hub page sits in an element named `webview`, as the embedding contract
 * names it; the web view knows no such element, so the page itself is drawn
 * by a frame inside it that fills it.
 */
function HubPage({ hubUrl }: { readonly hubUrl: string }) {
  return createElement(
    'webview',
    {
      'data-testid': 'marketplace-webview',
      src: hubUrl,
      allowpopups: 'true',
      className: 'marketplace-webview',
    },
    <iframe className="marketplace-frame" src={hubUrl} title="Marketplace" />,
  );
}

/**
 * Laid over the top of the hub page: the install under way, then what came of
 * it. The pack is then among the user's packs, which the Packs view reads
 * each time it opens, so the way there is offered beside the outcome.
 */
function InstallBannerView({
  banner,
  onDismiss,
}: {
  readonly banner: InstallBanner;
  readonly onDismiss: () => void;
}) {
  if (banner.phase === 'installing') {
    return (
      <div className="marketplace-installing" data-testid="marketplace-installing" role="status">
        Installing pack from {banner.url}…
      </div>
    );
  }
  const installed = banner.phase === 'installed';
  return (
    <div
      className={`marketplace-installing marketplace-install-${banner.phase}`}
      data-testid="marketplace-install-result"
      data-outcome={banner.phase}
      role={installed ? 'status' : 'alert'}
    >
      <span>
        {installed
          ? `${banner.alreadyInstalled ? 'Installed already' : 'Installed'}: ${banner.packName}.`
          : `Not installed: ${banner.message}`}
      </span>
      {installed && (
        <Link className="marketplace-install-link" to="/packs" data-testid="marketplace-open-packs">
          Open Packs
        </Link>
      )}
      <button
        type="button"
        className="marketplace-install-dismiss"
        aria-label="Dismiss"
        onClick={onDismiss}
      >
        ×
      </button>
    </div>
  );
}

/** The maker's marketplace hub page, and the packs it asks to install. */
export function MarketplaceView({ hubUrl = HUB_URL }: { readonly hubUrl?: string }) {
  const reach = useHubReach(hubUrl);
  const { banner, dismiss } = useInstallRequests(hubUrl);
  if (reach === 'checking') return <LoadingFallback />;
  if (reach === 'offline') {
    return (
      <HubMissingScreen
        heading="You're offline"
        text="Marketplace requires an internet connection. Your installed agents still work."
      />
    );
  }
  if (reach === 'unreachable') {
    return (
      <HubMissingScreen
        heading="The marketplace cannot be reached"
        text={`The marketplace hub at ${hubUrl} did not answer. Your installed agents still work.`}
      />
    );
  }
  return (
    <div className="marketplace-container" data-testid="marketplace-container">
      <HubPage hubUrl={hubUrl} />
      {banner !== undefined && <InstallBannerView banner={banner} onDismiss={dismiss} />}
    </div>
  );
}
