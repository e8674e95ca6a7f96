// The marketplace ships as a module of its own, fetched the first time its
// route is shown. Its hub page arrives with the marketplace work; until then
// the view is an empty area.
export function MarketplaceView() {
  return <section className="marketplace-view" data-testid="marketplace-view" />;
}
