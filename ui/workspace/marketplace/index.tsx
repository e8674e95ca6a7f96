// The marketplace ships as a module of its own, fetched the first time its
// route is shown; this is its only export.
export { MarketplaceView } from './MarketplaceView.tsx';
