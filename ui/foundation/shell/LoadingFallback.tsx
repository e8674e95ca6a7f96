export function LoadingFallback() {
  return (
    <div className="loading-fallback" role="status">
      Loading…
    </div>
  );
}
