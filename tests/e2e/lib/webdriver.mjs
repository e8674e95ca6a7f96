// A small W3C WebDriver client: just the commands our end-to-end tests use,
// spoken over HTTP to WebKitWebDriver on loopback.

const REQUEST_TIMEOUT_MS = 60000;
const ELEMENT_KEY = 'element-6066-11e4-a52e-4f735466cecf';

export class WebDriverError extends Error {
  constructor(command, status, value) {
    super(`${command} failed (${status}): ${value?.error ?? ''} ${value?.message ?? ''}`.trim());
    this.status = status;
    this.value = value;
  }
}

async function request(baseUrl, method, path, body) {
  const response = await fetch(`${baseUrl}${path}`, {
    method,
    headers: body === undefined ? {} : { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
    // Longer than any script or page-load timeout the tests set, so the
    // driver answers first; a driver that never answers fails the test.
    signal: AbortSignal.timeout(REQUEST_TIMEOUT_MS),
  });
  const text = await response.text();
  const parsed = text === '' ? {} : JSON.parse(text);
  if (!response.ok) throw new WebDriverError(`${method} ${path}`, response.status, parsed.value);
  return parsed.value;
}

export class Element {
  constructor(session, id) {
    this.session = session;
    this.id = id;
  }

  click() {
    return this.session.command('POST', `/element/${this.id}/click`, {});
  }

  type(text) {
    return this.session.command('POST', `/element/${this.id}/value`, { text });
  }

  clear() {
    return this.session.command('POST', `/element/${this.id}/clear`, {});
  }

  text() {
    return this.session.command('GET', `/element/${this.id}/text`);
  }

  property(name) {
    return this.session.command('GET', `/element/${this.id}/property/${name}`);
  }
}

export class Session {
  constructor(baseUrl, id) {
    this.baseUrl = baseUrl;
    this.id = id;
  }

  static async create(baseUrl, capabilities) {
    const value = await request(baseUrl, 'POST', '/session', {
      capabilities: { alwaysMatch: capabilities },
    });
    return new Session(baseUrl, value.sessionId);
  }

  command(method, path, body) {
    return request(this.baseUrl, method, `/session/${this.id}${path}`, body);
  }

  /** Runs `script` (a function body) in the page and returns its result. */
  execute(script, ...args) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  /**
   * Runs an async function body in the page (its arguments are `args`): the
   * body may `await`; what it returns comes back, and what it throws is
   * thrown here as an error with the page's message.
   */
  async evaluate(body, ...args) {
    const script = `const done = arguments[arguments.length - 1];
      (async (args) => { ${body} })(Array.from(arguments).slice(0, -1))
        .then((value) => done({ value }), (error) => done({ error: String(error?.message ?? error) }));`;
    const outcome = await this.command('POST', '/execute/async', { script, args });
    if (outcome && 'error' in outcome) throw new Error(`in the page: ${outcome.error}`);
    return outcome?.value;
  }

  navigate(url) {
    return this.command('POST', '/url', { url });
  }

  refresh() {
    return this.command('POST', '/refresh', {});
  }

  currentUrl() {
    return this.command('GET', '/url');
  }

  async find(selector) {
    const value = await this.command('POST', '/element', { using: 'css selector', value: selector });
    return new Element(this, value[ELEMENT_KEY]);
  }

  async findAll(selector) {
    const values = await this.command('POST', '/elements', {
      using: 'css selector',
      value: selector,
    });
    return values.map((value) => new Element(this, value[ELEMENT_KEY]));
  }

  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  setTimeouts(timeouts) {
    return this.command('POST', '/timeouts', timeouts);
  }

  windowRect() {
    return this.command('GET', '/window/rect');
  }

  setWindowRect(rect) {
    return this.command('POST', '/window/rect', rect);
  }

  async delete() {
    await request(this.baseUrl, 'DELETE', `/session/${this.id}`).catch(() => {});
  }
}
