// The app's one door to its routing library: the UI keeps the current path in
// the document's own location through the history interface.
export {
  BrowserRouter as HistoryRouter,
  MemoryRouter,
  Link,
  Route,
  Routes,
  useLocation,
  useNavigate,
  useParams,
} from 'react-router';
